/*
 * Hands out 16-byte aligned heap blocks and keeps the switches that select vector code. Each block
 * carries a header just before it, written by mm_alloc and read back by mm_free and mm_allocSize,
 * so those two take null or exactly a pointer mm_alloc returned. The vector switches start false;
 * mm_ProcessorFeatures fills them and mm_WidestLanes picks from them.
 */
#include "mipalloc.h"

#include <cpuid.h>
#include <cstdlib>
#include <cstring>
#include <limits>

std::atomic<bool> g_bSSE2{false};
std::atomic<bool> g_bAVX2{false};
std::atomic<bool> g_bSSE41{false};
std::atomic<bool> g_bAVX512{false};
std::atomic<int> g_nGpuSpeed{-1};
std::atomic<int> g_iGpuDevice{0};

namespace {

// Kept just before every block: the heap pointer (the full pointer, never a
// truncated 32-bit word) and the length asked for.
struct BlockHeader {
    void *heap;
    uint64_t len;
};
static_assert(sizeof(BlockHeader) == 16, "the header must fit the 16 bytes before a block");

BlockHeader *headerOf(const void *p)
{
    return reinterpret_cast<BlockHeader *>(const_cast<char *>(static_cast<const char *>(p)) - sizeof(BlockHeader));
}

constexpr unsigned kZeroFillLimit = 65535;

} // namespace

uint64_t mm_ProcessorFeatures()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        edx = 0;
    // Every call stores afresh, so a switch cleared by hand earlier is overwritten here.
    g_bSSE2 = (edx >> 26) & 1u;
    g_bAVX2 = __builtin_cpu_supports("avx2");
    g_bSSE41 = __builtin_cpu_supports("sse4.1");
    g_bAVX512 =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return edx;
}

mm_Lanes mm_WidestLanes()
{
    if (!g_bSSE2.load(std::memory_order_relaxed))
        return mm_Lanes::none;
    if (g_bAVX512.load(std::memory_order_relaxed))
        return mm_Lanes::avx512;
    return g_bAVX2.load(std::memory_order_relaxed) ? mm_Lanes::avx2 : mm_Lanes::sse2;
}

int mm_GpuFeatures()
{
    int speed = g_nGpuSpeed;
    if (speed < 0) {
        g_iGpuDevice = 0;
        g_nGpuSpeed = 0;
    }
    return speed;
}

void *mm_alloc(unsigned len)
{
    size_t total = size_t(len) + 32;
    char *heap = static_cast<char *>(std::malloc(total));
    if (!heap)
        return nullptr;
    // Leaves room for the header, then rounds up: heap 0x1008 gives block 0x1020 with its header
    // at 0x1010. The block starts at most 31 bytes in, which the 32 extra bytes cover.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(heap) + sizeof(BlockHeader) + 15) & ~uintptr_t(15);
    void *p = reinterpret_cast<void *>(aligned);
    *headerOf(p) = BlockHeader{heap, len};
    if (len <= kZeroFillLimit)
        std::memset(p, 0, len);
    return p;
}

void mm_free(void *p)
{
    if (p)
        std::free(headerOf(p)->heap);
}

unsigned mm_allocSize(const void *p)
{
    return p ? unsigned(headerOf(p)->len) : 0;
}

short *mm_AllocBayerS12(int width, int height)
{
    // The last test keeps width + 7 in mm_PitchS12 from overflowing int.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() - 7)
        return nullptr;
    // Width 10 pads to 16 samples, so 4 rows take 128 bytes; 64 bits hold the product before the
    // range check.
    uint64_t bytes = uint64_t(mm_PitchS12(width)) * 2 * uint64_t(height);
    if (bytes > std::numeric_limits<unsigned>::max() - 32)
        return nullptr;
    return static_cast<short *>(mm_alloc(unsigned(bytes)));
}

void mm_FreeBayerS12(short *frame)
{
    mm_free(frame);
}
