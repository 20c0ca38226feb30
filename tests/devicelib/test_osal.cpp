/*
 * Pins down the operating system layer: thread-local blocks, bounded text helpers, wildcard
 * matching, folder search, file opening, ini reading and library loading. The tests share no
 * fixture; those that need files build them in a TempFolder of their own. Thread-local keys live
 * in the caller's variables while the blocks belong to the thread that allocated them, so these
 * tests start extra threads. A folder search runs in a fixed order: open, first, next until 0,
 * close. Many cases sit right at a limit, because refusing, emptying and cutting are different
 * results that callers depend on.
 */
#include "devicelib/mi_osal.h"

#include "ini_value_ends.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;

TEST(OsalThreadLocal, KeysAreAssignedFromFreeSlots)
{
    std::thread t([] {
        // -2 marks a key that has no slot yet. The first two allocations get slots 1 and 0; the
        // third finds none left, so its key becomes -1 and the block is null.
        int k1 = -2, k2 = -2, k3 = -2;
        int tmpl = 7;
        void *a = osal_alloc_thread_local(&k1, 4, sizeof(int), &tmpl);
        void *b = osal_alloc_thread_local(&k2, 4, sizeof(int), nullptr);
        void *c = osal_alloc_thread_local(&k3, 4, sizeof(int), nullptr);
        EXPECT_EQ(k1, 1);
        EXPECT_EQ(k2, 0);
        EXPECT_EQ(k3, -1);
        EXPECT_NE(a, nullptr);
        EXPECT_NE(b, nullptr);
        EXPECT_EQ(c, nullptr);
        // Allocating again with an assigned key returns the block the thread already has. The
        // template is repeated for each element, so the last of the four also holds 7.
        EXPECT_EQ(osal_alloc_thread_local(&k1, 4, sizeof(int), &tmpl), a);
        EXPECT_EQ(static_cast<int *>(a)[3], 7);
        EXPECT_EQ(osal_get_thread_local(-2), nullptr);
        osal_free_thread_local(&k1);
        osal_free_thread_local(&k2);
        EXPECT_EQ(osal_get_thread_local(k1), nullptr);
        EXPECT_EQ(k1, 1) << "the key stays assigned";
    });
    t.join();
}

TEST(OsalThreadLocal, EachThreadGetsItsOwnCopyOfTheTemplate)
{
    int key = -2;
    int tmpl = 5;
    int *mine = static_cast<int *>(osal_alloc_thread_local(&key, 2, sizeof(int), &tmpl));
    // Changed before the other thread starts, so the 5 read there must come from the template and
    // not from this thread's block. The key is shared and already assigned; each thread frees its
    // own block.
    mine[0] = 99;
    int theirs = 0;
    std::thread t([&] {
        int *block = static_cast<int *>(osal_alloc_thread_local(&key, 2, sizeof(int), &tmpl));
        theirs = block[0];
        osal_free_thread_local(&key);
    });
    t.join();
    EXPECT_EQ(theirs, 5);
    osal_free_thread_local(&key);
}

// A thread that ends without freeing its blocks, as a worker that never
// says mi_ExitThread ends, leaves none behind: the address checker has them
// back as freed memory once the thread is gone.
TEST(OsalThreadLocal, BlocksGoWithTheirThread)
{
#if defined(__SANITIZE_ADDRESS__)
    int k1 = -2, k2 = -2;
    // Kept outside the thread so that the addresses outlive it. They are only shown to the address
    // checker and not read through, since the memory should be gone by then.
    void *blocks[2] = {nullptr, nullptr};
    std::thread t([&] {
        blocks[0] = osal_alloc_thread_local(&k1, 50, 24, nullptr);
        blocks[1] = osal_alloc_thread_local(&k2, 1, 8, nullptr);
    });
    t.join();
    ASSERT_NE(blocks[0], nullptr);
    ASSERT_NE(blocks[1], nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(blocks[0]));
    EXPECT_TRUE(__asan_address_is_poisoned(blocks[1]));
#else
    GTEST_SKIP() << "the address checker tells a freed block";
#endif
}

TEST(OsalTexts, CaseInsensitiveCompare)
{
    EXPECT_EQ(osal_stricmp("Reg", "REG"), 0);
    EXPECT_GT(osal_stricmp("abc", "ab"), 0);
    EXPECT_LT(osal_stricmp("ab", "abc"), 0);
    // Only the first 8 characters count, so the "=x" after the name is ignored. With a length of
    // 0, any two texts are equal.
    EXPECT_EQ(osal_strnicmp("DLL_NAME=x", "dll_name", 8), 0);
    EXPECT_EQ(osal_strnicmp("abc", "xyz", 0), 0);
}

// The text needs room for its terminator: 4 + 6 + 1 = 11 does not fit in 10 bytes, so the call
// answers 1 and dst becomes empty, losing "abcd" too. Taking 5 characters needs exactly 10 and
// fits.
TEST(OsalTexts, BoundedConcatenationEmptiesWhenItWouldNotFit)
{
    char dst[10] = "abcd";
    EXPECT_EQ(osal_strncat_s(dst, sizeof dst, "efghij", 6), 1);
    EXPECT_STREQ(dst, "");
    strcpy(dst, "abcd");
    EXPECT_EQ(osal_strncat_s(dst, sizeof dst, "efghij", 5), 0);
    EXPECT_STREQ(dst, "abcdefghi");
}

// Seven characters and the terminator fill the 8 bytes. One more is refused, and dst ends up empty
// instead of keeping its earlier text.
TEST(OsalTexts, BoundedCopyRefusesRatherThanCuts)
{
    char dst[8] = "old";
    EXPECT_EQ(osal_strcpy_s(dst, sizeof dst, "1234567"), 0);
    EXPECT_STREQ(dst, "1234567");
    EXPECT_NE(osal_strcpy_s(dst, sizeof dst, "12345678"), 0);
    EXPECT_STREQ(dst, "");
}

TEST(OsalTexts, TrimRemovesWhiteSpaceAtBothEnds)
{
    // Writable arrays, since the function takes text it may change. The result is read through the
    // returned pointer, which need not be the start of the array.
    char a[] = "  a b \t";
    EXPECT_STREQ(_StringTrim(a), "a b");
    char b[] = "   ";
    EXPECT_STREQ(_StringTrim(b), "");
}

struct WildcardCase {
    const char *pattern;
    const char *text;
    int match;
};

void PrintTo(const WildcardCase &c, std::ostream *os)
{
    *os << '"' << c.pattern << "\" ~ \"" << c.text << '"';
}

class Wildcard : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcard, Matches)
{
    EXPECT_EQ(_wildcard_match(GetParam().pattern, GetParam().text), GetParam().match)
        << GetParam().pattern << " vs " << GetParam().text;
}

// Case is ignored, ? takes exactly one character and * may take none. The pattern must use up the
// whole text: in "XAB" the AB found at 1 reaches the end, but in "ABAB" it is found at 0 and
// leaves two characters over.
INSTANTIATE_TEST_SUITE_P(Rules, Wildcard,
                         ::testing::Values(WildcardCase{"*.RAW", "img.raw", 1}, WildcardCase{"a?c", "ac", 0},
                                           WildcardCase{"a?c", "abc", 1}, WildcardCase{"", "", 1},
                                           WildcardCase{"", "x", 0}, WildcardCase{"**", "anything", 1},
                                           WildcardCase{"*AB", "XAB", 1},
                                           // leftmost placement: no later occurrence is tried
                                           WildcardCase{"*AB", "ABAB", 0}, WildcardCase{"A*C*E", "abcde", 1},
                                           WildcardCase{"*sdat", "x.xsdat", 1}, WildcardCase{"a*", "b", 0}));

// Register names, as the register browser's search uses them.
INSTANTIATE_TEST_SUITE_P(RegisterNames, Wildcard,
                         ::testing::Values(WildcardCase{"*", "", 1}, WildcardCase{"MCU_*", "mcu_data_0", 1},
                                           WildcardCase{"?", "", 0}, WildcardCase{"*_DATA_?", "MCU_DATA_0", 1},
                                           WildcardCase{"A*B*C", "AxBxBC", 1}, WildcardCase{"AB", "ABC", 0}));

// The parameterised tests are registered as Rules/Wildcard and RegisterNames/Wildcard, so this
// plain test can use the bare suite name without a clash.
TEST(Wildcard, NullArgumentsNeverMatch)
{
    EXPECT_EQ(_wildcard_match(nullptr, "x"), 0);
    EXPECT_EQ(_wildcard_match("x", nullptr), 0);
}

TEST(OsalFiles, FindsEveryMatchingEntry)
{
    TempFolder dir;
    dir.write("one.sdat");
    dir.write("two.XSDAT");
    dir.write("three.ini");
    std::string folder = dir.path();
    osal_find_file_t *rec = osal_open_find_file(folder.data());
    ASSERT_NE(rec, nullptr);
    char pattern[] = "*.*sdat";
    // A set, because a folder lists its entries in no fixed order. The pattern ignores case, which
    // is why two.XSDAT is expected.
    std::set<std::string> found;
    for (int ok = osal_find_first_file(rec, pattern); ok; ok = osal_find_next_file(rec)) {
        found.insert(rec->name);
        EXPECT_GT(rec->mtime, 0);
    }
    osal_close_find_file(rec);
    EXPECT_EQ(found, (std::set<std::string>{"one.sdat", "two.XSDAT"}));
}

TEST(OsalFiles, RefusesOverLongAndMissingFolders)
{
    std::string longPath(300, 'a');
    EXPECT_EQ(osal_open_find_file(longPath.data()), nullptr);
    char missing[] = "/nonexistent/folder";
    EXPECT_EQ(osal_open_find_file(missing), nullptr);
    char pattern[] = "*";
    // A null record finds nothing, so a search loop started after a failed open simply does not
    // run.
    EXPECT_EQ(osal_find_first_file(nullptr, pattern), 0);
}

TEST(OsalFiles, AttributesTellFoldersFromMissingPaths)
{
    TempFolder dir;
    std::string p = dir.path();
    // Compare with -1 before testing this bit: -1 has all bits set, so a missing path would
    // otherwise pass for a folder.
    EXPECT_NE(osal_get_file_attributes(p.data()) & 0x4000, 0);
    std::string missing = p + "\\nothing";
    EXPECT_EQ(osal_get_file_attributes(missing.data()), -1);
    EXPECT_EQ(missing.find('\\'), std::string::npos) << "backslashes become slashes in place";
}

TEST(OsalFiles, OnlyRegularFilesOpen)
{
    TempFolder tmp;
    std::string file = tmp.write("f.txt", "text");
    std::string fifo = tmp.path() + "/pipe";
    // Opening a pipe for reading normally waits for a writer. None exists here, so a reader that
    // did not check the file type first would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FILE *f = osal_fopen_regular(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[8] = {};
    EXPECT_EQ(fread(text, 1, sizeof text, f), 4u) << "the file reads as usual once open";
    fclose(f);
    for (const std::string &path : {fifo, tmp.path(), std::string("/dev/zero"), tmp.path() + "/missing"}) {
        EXPECT_EQ(osal_fopen_regular(path.c_str(), "r"), nullptr) << path;
        EXPECT_FALSE(osal_is_regular_file(path.c_str())) << path;
    }
    EXPECT_EQ(osal_fopen_regular(file.c_str(), "w"), nullptr) << "a reader never truncates";
    char section[16];
    EXPECT_EQ(osal_getsection("A", section, sizeof section, fifo.c_str()), 0);
}

TEST(OsalIni, SectionDropsCommentsAndBlanksInKeys)
{
    TempFolder dir;
    std::string ini = dir.write("a.ini", "[Other]\nX=1\n[ Transport ]\nKEY = 1 ; note\n// all comment\n"
                                         "DLL NAME =  lib.so\nnovalue\n[Next]\nY=2\n");
    char buf[256];
    int n = osal_getsection("transport", buf, sizeof buf, ini.c_str());
    ASSERT_GT(n, 0);
    EXPECT_STREQ(buf, "KEY=1");
    EXPECT_STREQ(buf + 6, "DLLNAME=lib.so");
    EXPECT_EQ(buf[6 + 15], 0) << "the list ends in an empty string";
    // "KEY=1" takes 6 bytes with its terminator, "DLLNAME=lib.so" takes 15, and the empty string
    // that closes the list takes 1, so the count is 22. The line without = and the following
    // section add nothing.
    EXPECT_EQ(n, 6 + 15 + 1);
    EXPECT_EQ(osal_getsection("missing", buf, sizeof buf, ini.c_str()), 0);
    EXPECT_EQ(osal_getsection("Other", buf, sizeof buf, "/nonexistent.ini"), 0);
}

TEST(OsalIni, SectionStopsWhenTheBufferIsFull)
{
    TempFolder dir;
    std::string ini = dir.write("a.ini", "[S]\nAAAA=1111\nBBBB=2222\n");
    char buf[12];
    // Filled with x so that a missing terminator shows. The first entry takes 10 of the 12 bytes
    // and the second needs 10 more, so it is left out whole.
    memset(buf, 'x', sizeof buf);
    int n = osal_getsection("S", buf, sizeof buf, ini.c_str());
    EXPECT_LE(n, static_cast<int>(sizeof buf));
    EXPECT_STREQ(buf, "AAAA=1111");
}

class OsalIniValueEnd : public testing::TestWithParam<std::tuple<const char *, const char *>> {};

TEST_P(OsalIniValueEnd, KeepsEveryLetterAndDropsBlanksAndControls)
{
    const auto [value, end] = GetParam();
    TempFolder dir;
    std::string ini = dir.write("p.cam", std::string("[TRANSPORT]\nDLL_NAME=") + value + end);
    char out[256];
    // The default is empty, so a value that could not be read cannot pass for the expected one.
    osal_getprivateprofilestring("TRANSPORT", "DLL_NAME", "", out, sizeof out, ini.c_str());
    EXPECT_STREQ(out, value);
}

INSTANTIATE_TEST_SUITE_P(Utf8, OsalIniValueEnd,
                         testing::Combine(testing::ValuesIn(kLastLetters), testing::ValuesIn(kLineEnds)));

// The section's first entry is returned although its key is DLL_NAMES and the exact key stands on
// the next line. A missing file gives the default, cut to the buffer: 4 bytes hold "DEF", and the
// result is 3, without the terminator. This differs from osal_strcpy_s, which empties the buffer.
TEST(OsalIni, ProfileStringReadsOnlyTheFirstEntry)
{
    TempFolder dir;
    std::string ini = dir.write("p.cam", "[TRANSPORT]\nDLL_NAMES=first.so\nDLL_NAME=second.so\n");
    char out[64];
    EXPECT_EQ(osal_getprivateprofilestring("TRANSPORT", "DLL_NAME", "DEFAULT", out, sizeof out, ini.c_str()), 8);
    EXPECT_STREQ(out, "first.so");
    char small[4];
    EXPECT_EQ(osal_getprivateprofilestring("TRANSPORT", "DLL_NAME", "DEFAULT", small, sizeof small, "/nonexistent"), 3);
    EXPECT_STREQ(small, "DEF");
}

TEST(OsalLibraries, BareNamesOpenFromTheWorkingFolderOnly)
{
    EXPECT_EQ(osal_LoadLibrary("libc.so.6"), nullptr) << "a bare name must not be searched on the system path";
    // The full path is that of a Debian-style x86-64 system; elsewhere the assertion below stops
    // the test. Lookup and release both accept a null handle, so a failed load needs no special
    // case.
    void *libc = osal_LoadLibrary("/lib/x86_64-linux-gnu/libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(osal_GetProcAddress(libc, "strlen"), nullptr);
    EXPECT_EQ(osal_GetProcAddress(libc, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(osal_GetProcAddress(nullptr, "strlen"), nullptr);
    osal_FreeLibrary(libc);
    osal_FreeLibrary(nullptr);
}
