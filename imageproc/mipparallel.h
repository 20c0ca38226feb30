// The image stages' parallel loops over rows. The pool hands each chunk to
// its workers, and the finished chunks back to the caller, inside libtbb,
// which the thread checker cannot see into; so the loop marks both hand-overs
// for it: what the caller wrote before the loop is the chunks', and what the
// chunks wrote is the caller's once the loop returns. Only these are marked:
// the chunks of one loop stay unordered among themselves, and a chunk stays
// unordered with every thread outside the loop (the register writer, the
// window), so that a race with those is still reported.
#pragma once

#include "devicelib/mi_thread_checker.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <utility>

namespace mip {

// tbb::parallel_for over rows, with the same body and options.
template <typename Body, typename... Options>
void parallelRows(const tbb::blocked_range<int> &rows, const Body &body, Options &&...options)
{
#if defined(__SANITIZE_THREAD__)
    char in = 0, back = 0;
    handOver(&in);
    tbb::parallel_for(
        rows,
        [&](const tbb::blocked_range<int> &chunk) {
            takeOver(&in);
            body(chunk);
            handOver(&back);
        },
        std::forward<Options>(options)...);
    takeOver(&back);
#else
    tbb::parallel_for(rows, body, std::forward<Options>(options)...);
#endif
}

} // namespace mip
