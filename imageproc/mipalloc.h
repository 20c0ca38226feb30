// The library's 16-byte aligned allocator and the processor-feature switch
// that every vector path of the image-processing library reads.
#pragma once

#include <atomic>
#include <cstdint>

// Set from CPUID leaf 1 (EDX bit 26); atomic because the display threads of
// several cameras refresh it while others read it.
extern std::atomic<bool> g_bSSE2;
// AVX2 as the processor reports it; the 256-bit row paths run only when both
// switches are set, so clearing g_bSSE2 still selects the scalar code.
extern std::atomic<bool> g_bAVX2;
// SSE4.1 as the processor reports it: the middle build of the clean-up row
// loops, for processors without AVX2 (32-bit products in one instruction).
extern std::atomic<bool> g_bSSE41;
// AVX-512 (foundation, byte and word operations, byte permutes) as the
// processor reports it; its row paths run only while g_bSSE2 is set too.
extern std::atomic<bool> g_bAVX512;
extern std::atomic<int> g_nGpuSpeed;
extern std::atomic<int> g_iGpuDevice;

uint64_t mm_ProcessorFeatures();

// The widest vector lanes the switches allow, for filters built for each:
// none while g_bSSE2 is clear.
enum class mm_Lanes { none, sse2, avx2, avx512 };
mm_Lanes mm_WidestLanes();
int mm_GpuFeatures();

// Blocks are 16-byte aligned; blocks of up to 65535 bytes come zero-filled.
void *mm_alloc(unsigned len);
void mm_free(void *p);
// The length a block was asked for; 0 for null. Lets an owner of a kept
// buffer tell whether it still fits a larger frame.
unsigned mm_allocSize(const void *p);

// One S12 frame: the padded pitch ((width + 7) & ~7 samples) times height.
short *mm_AllocBayerS12(int width, int height);
void mm_FreeBayerS12(short *frame);

// Pitch in samples of the signed 16-bit and 32-bit working formats.
inline int mm_PitchS12(int width)
{
    return (width + 7) & ~7;
}
inline int mm_PitchS24(int width)
{
    return (width + 3) & ~3;
}
