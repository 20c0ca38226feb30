// The record's words that a writing thread stores while auto exposure and
// the pages read them on theirs: every reader takes them whole. The thread
// checker reports a reader that does not; without it the rows only show the
// readers answer from what was stored.
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_gain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

namespace {

struct SharedWords {
    const char *label;
    std::function<void(_mi_sensorControl_t &, int)> store; // the writing thread's i-th store
    std::function<double(_mi_sensorControl_t &)> read;     // a reader on another thread
    double low, high;                                      // what the reader can answer
};

void PrintTo(const SharedWords &w, std::ostream *os)
{
    *os << w.label;
}

class SharedRead : public ::testing::TestWithParam<SharedWords> {};

TEST_P(SharedRead, ReadersTakeEveryWordWhole)
{
    const SharedWords &w = GetParam();
    _mi_sensorControl_t record{};
    std::strcpy(record.global_gain_reg, "GLOBAL_GAIN");
    std::strcpy(record.green1_gain_reg, "GREEN1_GAIN");
    record.max_gain = 16.0;
    w.store(record, 0);
    std::thread writer([&] {
        for (int i = 1; i <= 4000; ++i)
            w.store(record, i);
    });
    for (int i = 0; i < 4000; ++i) {
        const double v = w.read(record);
        ASSERT_GE(v, w.low) << i;
        ASSERT_LE(v, w.high) << i;
    }
    writer.join();
}

INSTANTIATE_TEST_SUITE_P(
    Record, SharedRead,
    ::testing::Values(
        // Auto exposure's starting gain, as the follow-up of a script's
        // write stores the gains.
        SharedWords{"TotalGain",
                    [](_mi_sensorControl_t &r, int i) {
                        mi_updateShared(r.global_gain, 1.0 + (i & 1));
                        mi_updateShared(r.green1_gain, 2.0 + (i & 1));
                    },
                    [](_mi_sensorControl_t &r) { return misc_getGain(&r); }, 2.0, 6.0},
        // The green range the gain controls offer, as the pipeline's states
        // set the limits and ratios.
        SharedWords{"GreenRange",
                    [](_mi_sensorControl_t &r, int i) {
                        mi_updateShared(r.min_gain, 1.0 + (i & 1));
                        mi_updateShared(r.red_ratio, 1.0 + (i & 3));
                        mi_updateShared(r.blue_ratio, 1.0 + (i & 2));
                        mi_updateShared(r.green_gain_limit, 8.0 + (i & 1));
                    },
                    [](_mi_sensorControl_t &r) { return misc_minGreenGain(&r) + misc_maxGreenGain(&r); }, 0.25 + 4.0,
                    2.0 + 16.0}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
