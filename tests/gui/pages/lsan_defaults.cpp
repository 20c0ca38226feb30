// Font and platform-plugin start-up inside Qt leaves a few blocks for the
// process's lifetime; never our code. Kept in the program itself so that it
// holds however the test is started.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libQt6\nleak:libpython3\n";
}
