// The vector builds a filter may take, for tests that hold each one to the
// scalar code: scalar, SSE2, and AVX2 and AVX-512 where the processor has
// them. The switches are the processor's again when a test ends.
#pragma once

#include "imageproc/mipalloc.h"

#include <string>
#include <vector>

struct VectorMode {
    std::string name;
    bool sse2, avx2, avx512;
};

inline std::vector<VectorMode> vectorModes()
{
    mm_ProcessorFeatures();
    std::vector<VectorMode> modes{{"scalar", false, false, false}};
    if (g_bSSE2)
        modes.push_back({"SSE2", true, false, false});
    if (g_bSSE2 && g_bAVX2)
        modes.push_back({"AVX2", true, true, false});
    if (g_bSSE2 && g_bAVX512)
        modes.push_back({"AVX-512", true, g_bAVX2, true});
    return modes;
}

inline void useVectorMode(const VectorMode &m)
{
    g_bSSE2 = m.sse2;
    g_bAVX2 = m.avx2;
    g_bAVX512 = m.avx512;
}
