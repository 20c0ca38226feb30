/*
 * Checks the aligned allocator, the S12 frame allocation built on it and the processor probes.
 * Blocks must come back aligned to 16 bytes, zeroed and with their length on record, and
 * impossible frame sizes must answer null. The probes are judged by the global switches they leave
 * behind.
 */
#include "imageproc/mipalloc.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(AlignedAllocator, BlocksAreAlignedZeroFilledAndFreed)
{
    for (unsigned len : {0u, 1u, 15u, 16u, 1000u, 65535u}) {
        auto *p = static_cast<unsigned char *>(mm_alloc(len));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        for (unsigned i = 0; i < len; ++i)
            ASSERT_EQ(p[i], 0) << "byte " << i << " of " << len;
        EXPECT_EQ(mm_allocSize(p), len);
        mm_free(p);
    }
    mm_free(nullptr);
}

TEST(AlignedAllocator, HoldsTheFullHeapPointer)
{
    // a block far above 4 GiB of address space still frees cleanly under ASan
    void *p = mm_alloc(1u << 20);
    ASSERT_NE(p, nullptr);
    mm_free(p);
}

TEST(AlignedAllocator, S12FrameHasThePaddedPitch)
{
    EXPECT_EQ(mm_PitchS12(1), 8);
    EXPECT_EQ(mm_PitchS12(8), 8);
    EXPECT_EQ(mm_PitchS12(9), 16);
    short *frame = mm_AllocBayerS12(9, 3);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(mm_allocSize(frame), 16u * 2 * 3);
    mm_FreeBayerS12(frame);
    EXPECT_EQ(mm_AllocBayerS12(-1, 3), nullptr);
    EXPECT_EQ(mm_AllocBayerS12(4, 0), nullptr);
    // 2^60 samples: a byte count kept in 32 bits would wrap to 0 and look valid.
    EXPECT_EQ(mm_AllocBayerS12(1 << 30, 1 << 30), nullptr);
}

TEST(ProcessorFeatures, SetsTheSse2Switch)
{
    uint64_t edx = mm_ProcessorFeatures();
    // Bit 26 of the CPUID feature word in EDX reports SSE2.
    EXPECT_EQ(g_bSSE2.load(), ((edx >> 26) & 1) != 0);
}

TEST(ProcessorFeatures, GpuProbeTurnsUnprobedIntoNone)
{
    g_nGpuSpeed = -1;
    EXPECT_EQ(mm_GpuFeatures(), -1);
    EXPECT_EQ(g_nGpuSpeed.load(), 0);
    EXPECT_EQ(g_iGpuDevice.load(), 0);
}
