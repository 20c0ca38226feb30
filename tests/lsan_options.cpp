// The leak checker's suppressions for every test program. The test
// environment cannot carry them: a second variable in a discovered test's
// environment list is lost on the way to ctest.
extern "C" const char *__lsan_default_options()
{
    return "suppressions=" VISTREL_LSAN_SUPPRESSIONS;
}
