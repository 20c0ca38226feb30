// The byte-pair unswap of encoder frames: every build the processor has
// gives the bytes of a plain pair-by-pair swap, whatever the length and the
// alignment, and leaves the bytes behind the last pair alone.
#include "sensors/soc/jpeg_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Crosses three builds with thirty lengths and compares each real call with a pairwise model over
// the whole buffer. A scoped object caps the unswap at the build under test, and because skips and
// fatal assertions return from the body, its destructor still lifts the cap before the next case.
struct UnswapCase {
    UnswapBuild build;
    int length;
};

// Puts the processor's widest build back after each case.
struct CappedUnswap {
    explicit CappedUnswap(UnswapBuild build) { _capUnswapBytes(build); }
    ~CappedUnswap() { _capUnswapBytes(UnswapBuild::avx2); }
};

class UnswapBytes : public testing::TestWithParam<UnswapCase> {};

TEST_P(UnswapBytes, EveryBuildSwapsThePairsLikeTheScalarLoop)
{
    const UnswapCase c = GetParam();
    const CappedUnswap capped(c.build);
    // The cap is only an upper limit, so a narrower build may answer; without this check it would
    // pass under the wrong name.
    if (_unswapBytesBuild() != c.build)
        GTEST_SKIP() << "the processor lacks this build";
    constexpr int kGuard = 64;
    for (int offset = 0; offset < 33; ++offset) {
        std::vector<unsigned char> buffer(static_cast<size_t>(offset + std::max(c.length, 0) + 2 + kGuard));
        // The step 37 is odd, so neighbouring bytes always differ and a missed swap shows.
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<unsigned char>(i * 37 + 11);
        std::vector<unsigned char> expected = buffer;
        // The bound is inclusive: length 2 swaps the pairs at 0 and 2, length 7 those at 0 to 6,
        // and length 0 still swaps one. Hence the two extra bytes in the buffer size.
        if (c.length >= 0)
            for (int i = 0; i <= (c.length & ~1); i += 2)
                std::swap(expected[static_cast<size_t>(offset + i)], expected[static_cast<size_t>(offset + i + 1)]);
        _unswapBytes(buffer.data() + offset, c.length);
        ASSERT_EQ(buffer, expected) << "offset " << offset;
    }
}

std::vector<UnswapCase> cases()
{
    std::vector<UnswapCase> all;
    const int lengths[] = {-1, 0, 1, 2, 7, 14, 15, 16, 17, 30, 31, 32, 33, 62, 63, 64, 65,
                           95, 126, 127, 128, 129, 130, 191, 254, 255, 256, 257, 1000, 4097};
    for (UnswapBuild build : {UnswapBuild::scalar, UnswapBuild::ssse3, UnswapBuild::avx2})
        for (int length : lengths)
            all.push_back({build, length});
    return all;
}

std::string name(const testing::TestParamInfo<UnswapCase> &info)
{
    static const char *const builds[] = {"Scalar", "Ssse3", "Avx2"};
    const int length = info.param.length;
    // Test names cannot hold a minus sign, so -1 becomes Minus1.
    return std::string(builds[static_cast<int>(info.param.build)]) + "_" +
           (length < 0 ? "Minus" + std::to_string(-length) : std::to_string(length));
}

INSTANTIATE_TEST_SUITE_P(Lengths, UnswapBytes, testing::ValuesIn(cases()), name);

} // namespace
