/*
 * Checks Windows-style calls on a POSIX system: clocks, locks, events, thread ends, wildcard
 * matching, file search, folders and shared libraries. The tests call the functions directly and,
 * where they can, compare the answers with what POSIX or the standard library reports for the same
 * thing. They share no state, save for two flags that a plain thread function sets. A file search
 * is used as open, repeated find calls on one record, then close; its path arguments must be
 * writable because backslashes in them are changed in place.
 */
#include "camera/winport.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Gives microseconds since the clock's epoch as the reference for both clock tests, which need the
// functions to follow the same real-time clock.
int64_t wall_clock_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// ---- clocks ---------------------------------------------------------------------

TEST(WinportClock, PerformanceCounterKeepsAllSixtyFourBitsOfMicroseconds)
{
    _LARGE_INTEGER frequency = 0, count = 0;
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 1000000);
    int64_t before = wall_clock_us();
    EXPECT_TRUE(QueryPerformanceCounter(&count));
    int64_t after = wall_clock_us();
    // Today's wall clock in microseconds is far beyond 2^32; a counter cut to
    // 32 bits would lie below it and make intervals across a wrap negative.
    EXPECT_GT(count, int64_t{1} << 32);
    // The counter must lie between the two readings around it; 1000 microseconds of slack on
    // either side covers rounding and small differences between clock sources.
    EXPECT_GE(count, before - 1000);
    EXPECT_LE(count, after + 1000);
}

TEST(WinportClock, TickCountIsWallClockMillisecondsWrappingAtThirtyTwoBits)
{
    // Dividing before the cut matters: milliseconds wrap at 2^32 about every 49.7 days, while
    // microseconds cut first would wrap about every 71.6 minutes. For example 1,700,000,000,000 ms
    // becomes 3,487,918,080.
    uint32_t expected = static_cast<uint32_t>(static_cast<uint64_t>(wall_clock_us() / 1000));
    // Read after the expected value, so the difference is small and not negative. Across a wrap, 5
    // - 4294967290 in 32 bits is 11 and still passes.
    uint32_t tick = GetTickCount();
    // Unsigned difference, so a wrap between the two readings does not matter.
    EXPECT_LT(static_cast<uint32_t>(tick - expected), 1000u);
}

// ---- critical sections ------------------------------------------------------

TEST(WinportCriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    critical_section_t cs;
    ASSERT_EQ(init_critical_section(&cs), 0);
    ASSERT_EQ(enter_critical_section(&cs), 0);
    EXPECT_EQ(enter_critical_section(&cs), 0) << "the owner may enter again";
    // Two enters need two leaves. With one left over, the worker threads below would wait for ever
    // on the lock this thread still held.
    EXPECT_EQ(leave_critical_section(&cs), 0);
    EXPECT_EQ(leave_critical_section(&cs), 0);

    long counter = 0;
    // The plain read, add and store is only right under the lock: two threads that both read 7
    // would both store 8, and the total would fall short of 40000.
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            enter_critical_section(&cs);
            counter = counter + 1;
            leave_critical_section(&cs);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(delete_critical_section(&cs), 0);
}

// ---- events -------------------------------------------------------------------

TEST(WinportEvent, AutoResetEventSatisfiesExactlyOneWait)
{
    event_t event = CreateEvent(false, false);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForEvent(event, 0), WAIT_TIMEOUT_CODE) << "not signalled: a test answers at once";
    EXPECT_EQ(SetEvent(event), 0);
    EXPECT_EQ(WaitForEvent(event, 0), 0);
    EXPECT_EQ(WaitForEvent(event, 0), WAIT_TIMEOUT_CODE);
    EXPECT_EQ(WaitForEvent(event, 10), WAIT_TIMEOUT_CODE) << "a finite wait ends at its deadline";
    EXPECT_EQ(DestroyEvent(event), 0);
}

TEST(WinportEvent, ManualResetEventStaysSignalled)
{
    event_t event = CreateEvent(true, true);
    ASSERT_NE(event, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForEvent(event, 0), 0);
    // Returns at once because the event is still signalled; if one of the waits above had cleared
    // it, this call would hang the test.
    EXPECT_EQ(WaitForEvent(event, WAIT_INFINITE), 0);
    DestroyEvent(event);
}

TEST(WinportEvent, InitiallySignalledAutoResetEventIsTakenOnce)
{
    event_t event = CreateEvent(false, true);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForEvent(event, 0), 0);
    EXPECT_EQ(WaitForEvent(event, 0), WAIT_TIMEOUT_CODE);
    DestroyEvent(event);
}

TEST(WinportEvent, SetFromAnotherThreadWakesEveryWaiterOfAManualEvent)
{
    event_t event = CreateEvent(true, false);
    ASSERT_NE(event, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForEvent(event, WAIT_INFINITE) == 0)
                ++woken;
        });
    // Some threads may not have reached their wait yet. That does not matter with a manual event,
    // since it stays signalled and a late waiter passes too; an auto-reset event would let one
    // through and leave the joins hanging.
    SetEvent(event);
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(woken, 3);
    DestroyEvent(event);
}

TEST(WinportEvent, WaitWithTimeOutSeesASetFromAnotherThread)
{
    event_t event = CreateEvent(false, false);
    ASSERT_NE(event, nullptr);
    int result = -1;
    // Whichever of the wait and SetEvent comes first, the answer is 0, because the signal is kept
    // until a wait takes it. The 60-second limit ends a broken wait instead of hanging the test.
    std::thread waiter([&] { result = WaitForEvent(event, 60000); });
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(WaitForEvent(event, 0), WAIT_TIMEOUT_CODE) << "the wait cleared the auto-reset event";
    DestroyEvent(event);
}

TEST(WinportEvent, NullEventIsRefused)
{
    EXPECT_NE(SetEvent(nullptr), 0);
    EXPECT_NE(WaitForEvent(nullptr, 0), 0);
    EXPECT_NE(DestroyEvent(nullptr), 0);
}

// ---- threads -------------------------------------------------------------------

TEST(WinportThread, ThreadIdIsTheWholePosixId)
{
    EXPECT_EQ(GetCurrentThreadId(), static_cast<uint64_t>(pthread_self()));
    uint64_t other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    t.join();
    EXPECT_NE(other, GetCurrentThreadId());
}

namespace {
// Set on one side and the other of _endthread. They are at file scope because the thread starts
// from a plain function, which can capture nothing.
std::atomic<bool> g_beforeEnd{false}, g_afterEnd{false};
void *ending_thread(void *)
{
    g_beforeEnd = true;
    _endthread();
    g_afterEnd = true;
    return nullptr;
}
} // namespace

TEST(WinportThread, EndThreadEndsOnlyTheCallingThread)
{
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, ending_thread, nullptr), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_TRUE(g_beforeEnd);
    EXPECT_FALSE(g_afterEnd);
}

// ---- wildcards -------------------------------------------------------------------

struct WildcardCase {
    const char *pattern;
    const char *text;
    int expected;
};

void PrintTo(const WildcardCase &c, std::ostream *os)
{
    *os << "'" << (c.pattern ? c.pattern : "(null)") << "' on '" << (c.text ? c.text : "(null)") << "'";
}

class WinportWildcard : public testing::TestWithParam<WildcardCase> {};

TEST_P(WinportWildcard, Matches)
{
    EXPECT_EQ(wildcard_match(GetParam().pattern, GetParam().text), GetParam().expected);
}

// The table pins the matcher's limits: letter case is ignored, and a star stops at the first place
// where the next pattern character fits, with no second try. So in 'a.raw.raw' the star of '*.raw'
// takes 'a', '.raw' matches, and the leftover '.raw' makes the answer 0; '*a' fails on 'aa' the
// same way.
INSTANTIATE_TEST_SUITE_P(Cases, WinportWildcard,
                         testing::Values(WildcardCase{"*.RAW", "img.raw", 1}, WildcardCase{"*.raw", "a.raw", 1},
                                         WildcardCase{"*.raw", "a.raw.raw", 0}, WildcardCase{"*a", "aa", 0},
                                         WildcardCase{"a?c", "ac", 0}, WildcardCase{"a?c", "abc", 1},
                                         WildcardCase{"", "", 1}, WildcardCase{"", "x", 0},
                                         WildcardCase{"**", "anything", 1}, WildcardCase{"**", "", 1},
                                         WildcardCase{"a*b*c", "aXbYc", 1}, WildcardCase{"*.???", "x.ra", 0},
                                         WildcardCase{"abc", "ab", 0}, WildcardCase{nullptr, "x", 0},
                                         WildcardCase{"x", nullptr, 0}));

// ---- file search ---------------------------------------------------------------

namespace {

std::set<std::string> find_all(const std::string &folder, const std::string &pattern)
{
    std::set<std::string> names;
    // Local copies, because the search functions take writable text and may turn backslashes round
    // in it.
    std::string where = folder, what = pattern;
    find_file_t *search = open_find_file(where.data());
    if (!search)
        return names;
    // The record remembers its place, so each call goes on after the last match; an answer other
    // than 1 ends the loop.
    while (find_first_file(search, what.data()) == 1)
        names.insert(search->name);
    close_find_file(search);
    return names;
}

} // namespace

TEST(WinportFindFile, SuccessiveCallsFindEachMatchOnce)
{
    TempFolder tmp;
    for (const char *name : {"a.raw", "b.RAW", "c.txt", "a.raw.raw"})
        tmp.write(name, "x");
    EXPECT_EQ(find_all(tmp.path(), "*.raw"), (std::set<std::string>{"a.raw", "b.RAW"}));
    EXPECT_EQ(find_all(tmp.path(), "*"), (std::set<std::string>{".", "..", "a.raw", "b.RAW", "c.txt", "a.raw.raw"}));
    EXPECT_TRUE(find_all(tmp.path(), "*.bmp").empty());
}

TEST(WinportFindFile, RecordKeepsFolderNameAndTimeOfTheEntry)
{
    TempFolder tmp;
    std::string file = tmp.write("shot.raw", "x");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    std::string folder = tmp.path();
    char pattern[] = "SHOT.*";
    find_file_t *search = open_find_file(folder.data());
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(find_first_file(search, pattern), 1);
    EXPECT_STREQ(search->name, "shot.raw");
    EXPECT_STREQ(search->folder, tmp.path().c_str());
    EXPECT_STREQ(search->pattern, "SHOT.*");
    EXPECT_EQ(search->mtime, st.st_mtime);
    // The pattern passed is the record's own buffer. The folder holds one match, so 0 shows that
    // the search went on from its place; a restart would find shot.raw again.
    EXPECT_EQ(find_first_file(search, search->pattern), 0) << "the record's own pattern goes on searching";
    close_find_file(search);
}

TEST(WinportFindFile, BackslashesAreTurnedAroundInTheCallersTexts)
{
    TempFolder tmp;
    std::filesystem::create_directory(tmp.path() + "/sub");
    tmp.write("sub/img.raw", "x");
    std::string folder = tmp.path() + "\\sub";
    find_file_t *search = open_find_file(folder.data());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(folder, tmp.path() + "/sub");
    char pattern[] = "..\\*.raw";
    // The pattern is matched with entry names and not followed as a path: no name holds a slash,
    // so img.raw in the folder itself is not found.
    EXPECT_EQ(find_first_file(search, pattern), 0);
    EXPECT_STREQ(pattern, "../*.raw");
    close_find_file(search);
}

TEST(WinportFindFile, BadInputIsRefused)
{
    TempFolder tmp;
    std::string missing = tmp.path() + "/none";
    EXPECT_EQ(open_find_file(missing.data()), nullptr);
    EXPECT_EQ(open_find_file(nullptr), nullptr);
    std::string longFolder(WINPORT_MAX_TEXT, 'a');
    EXPECT_EQ(open_find_file(longFolder.data()), nullptr);

    std::string folder = tmp.path();
    find_file_t *search = open_find_file(folder.data());
    ASSERT_NE(search, nullptr);
    // All stars, so a pattern cut to fit would still match the folder's entries; the answer 0
    // shows it was refused whole.
    std::string longPattern(WINPORT_MAX_TEXT, '*');
    EXPECT_EQ(find_first_file(search, longPattern.data()), 0);
    EXPECT_EQ(find_first_file(search, nullptr), 0);
    char star[] = "*";
    EXPECT_EQ(find_first_file(nullptr, star), 0);
    close_find_file(search);
    close_find_file(nullptr);
}

// ---- folders and attributes ----------------------------------------------------

TEST(WinportFolder, CreateDirectoryAnswersWhetherTheFolderExistsAfterwards)
{
    TempFolder tmp;
    std::string fresh = tmp.path() + "/new";
    EXPECT_EQ(create_directory(fresh.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    EXPECT_EQ(create_directory(fresh.c_str()), 0) << "an existing folder is fine";

    std::string file = tmp.write("plain.txt", "x");
    // Cleared first, so that ENOTDIR below can only have been set by this call.
    errno = 0;
    EXPECT_EQ(create_directory(file.c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);

    std::string orphan = tmp.path() + "/missing/child";
    EXPECT_EQ(create_directory(orphan.c_str()), -1);
    EXPECT_EQ(create_directory(nullptr), -1);
}

TEST(WinportFolder, FileAttributesAreTheModeBits)
{
    TempFolder tmp;
    tmp.write("f.raw", "x");
    std::string folder = tmp.path();
    EXPECT_EQ(GetFileAttributes(folder.data()) & 0x4000, 0x4000);
    std::string file = tmp.path() + "\\f.raw";
    int mode = GetFileAttributes(file.data());
    EXPECT_NE(mode, -1);
    EXPECT_TRUE(S_ISREG(mode));
    EXPECT_EQ(file, tmp.path() + "/f.raw");
    std::string missing = tmp.path() + "/none";
    EXPECT_EQ(GetFileAttributes(missing.data()), -1);
}

// ---- dynamic libraries ------------------------------------------------------

TEST(WinportLibrary, LoadsBySystemSearchAndLooksUpSymbols)
{
    void *lib = LoadLibrary("libm.so.6");
    ASSERT_NE(lib, nullptr);
    // The symbol comes back as an untyped address; the cast must match the C signature of cos, or
    // the call is undefined.
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(lib, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(GetProcAddress(lib, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
    FreeLibrary(lib);
    FreeLibrary(nullptr);
}

TEST(WinportLibrary, FailureIsPrintedAndAnswersNull)
{
    testing::internal::CaptureStdout();
    void *lib = LoadLibrary("libvistrel_no_such_library.so");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lib, nullptr);
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // test that leaves the loader's own reason free.
    EXPECT_EQ(printed.rfind("LoadLibrary: dlopen error:  ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
}

TEST(WinportLibrary, OverlongNameIsRefusedRatherThanCut)
{
    std::string name(WINPORT_MAX_TEXT, 'x');
    EXPECT_EQ(LoadLibrary(name.c_str()), nullptr);
    EXPECT_EQ(LoadLibrary(nullptr), nullptr);
}
