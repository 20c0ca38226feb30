// The leak and thread checkers' suppressions for every test program. The
// test environment cannot carry them: a second variable in a discovered
// test's environment list is lost on the way to ctest. Each checker reads
// only its own; in a build without it the function is never called.
extern "C" const char *__lsan_default_options()
{
    return "suppressions=" VISTREL_LSAN_SUPPRESSIONS;
}

// Beside the leak checker's, in the tests' own folder. A longer history
// keeps the earlier access of a thread-pool worker, whose stack is what the
// pool's suppression is matched against; without it such a report shows no
// earlier stack and cannot be told from ours.
extern "C" const char *__tsan_default_options()
{
    return "history_size=7 suppressions=" VISTREL_TEST_DATA "/../tsan.supp";
}
