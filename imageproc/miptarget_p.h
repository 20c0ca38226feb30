// Marks the functions of a stretch of source as built for an instruction-set
// extension, while the rest of the library stays on the baseline. GCC's
// target pragma and clang's attribute pragma both attach the target to every
// function declared between the two marks, templates of the headers included
// there among them; clang ignores GCC's pragma, so each compiler gets its own.
#pragma once

#if defined(__clang__)
#define MIP_TARGET_BEGIN_SSSE3 \
    _Pragma("clang attribute push(__attribute__((target(\"ssse3\"))), apply_to = function)")
#define MIP_TARGET_BEGIN_AVX2 \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define MIP_TARGET_BEGIN_AVX512 \
    _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512bw\"))), apply_to = function)")
#define MIP_TARGET_END _Pragma("clang attribute pop")
#else
#define MIP_TARGET_BEGIN_SSSE3 _Pragma("GCC push_options") _Pragma("GCC target(\"ssse3\")")
#define MIP_TARGET_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define MIP_TARGET_BEGIN_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512bw\")")
#define MIP_TARGET_END _Pragma("GCC pop_options")
#endif
