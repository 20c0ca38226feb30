// Helpers the noise stages share: the Bayer colour index and the row loop.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

namespace mip {

inline int normalPhase(int phase)
{
    return phase >= 0 && phase <= 3 ? phase : 0;
}

// 0 green of red rows, 1 red, 2 blue, 3 green of blue rows.
inline int colourIndex(int y, int x, int phase)
{
    return (((y & 1) << 1) | (x & 1)) ^ phase;
}

inline bool isGreenIndex(int k)
{
    return k == 0 || k == 3;
}

// Runs body(y) for every row in [begin, end) on the worker threads and
// returns when all rows are done.
template <typename Body> void forRows(int begin, int end, int grain, const Body &body)
{
    if (end <= begin)
        return;
    tbb::task_group_context context;
    tbb::parallel_for(
        tbb::blocked_range<int>(begin, end, grain),
        [&](const tbb::blocked_range<int> &rows) {
            for (int y = rows.begin(); y != rows.end(); ++y)
                body(y);
        },
        tbb::auto_partitioner(), context);
}

} // namespace mip
