// The software lens-shading correction of a 12 MP S12 frame with its gain
// table built, beside a memcpy of the same frame (the correction is read as
// a multiple of it), on one thread and on all of them; and the building of
// the gain table itself.
#include "bench_common.h"

#include "imageproc/miplenscorrect.h"
#include "sensorlib/mi_sensorcontrol.h"

#include "devicelib/mi_camera.h"

#include <tbb/task_arena.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A sensor of the frame's size with no registers: no window offsets, its
// whole array read out.
struct LensBench {
    _mi_sensor_t sensor{};
    _mi_camera_t camera{};
    _mi_sensorControl_t record{};
    CLensCorrect2 *lens = nullptr;
    LensBench(int w, int h)
    {
        sensor.width = sensor.full_width = mi_u32(w);
        sensor.height = sensor.full_height = mi_u32(h);
        camera.sensor = &sensor;
        mi_InitCameraContext(&camera);
        record.camera = &camera;
        record.sensor = &sensor;
        lens = new CLensCorrect2(&record);
        lens->m_PolyParams.center[0] = {w / 2 + 40, h / 2 - 24};
        for (int c = 0; c < 4; ++c) {
            lens->m_PolyParams.coef[0][c][2][0] = 0.3 + 0.02 * c;
            lens->m_PolyParams.coef[0][c][0][2] = 0.35;
            lens->m_PolyParams.coef[0][c][2][2] = 0.1;
        }
    }
    ~LensBench()
    {
        delete lens;
        mi_FreeCameraContext(&camera);
    }
};

void BM_MemcpyS12(benchmark::State &state)
{
    const size_t bytes = size_t(mm_PitchS12(int(state.range(0)))) * size_t(state.range(1)) * 2;
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    countFrame(state);
}

void BM_LensCorrect(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), pitch = mm_PitchS12(w);
    LensBench bench(w, h);
    std::vector<short> frame(size_t(pitch) * size_t(h));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = short(1000 + (i * 2654435761u >> 22) % 2000);
    tbb::task_arena arena(threadsOf(state));
    arena.execute([&] { bench.lens->LensCorrect(frame.data(), nullptr, w, h, pitch, 0); }); // builds the table
    for (auto _ : state) {
        arena.execute([&] { bench.lens->LensCorrect(frame.data(), nullptr, w, h, pitch, 0); });
        benchmark::DoNotOptimize(frame.data());
    }
    countFrame(state);
}

void BM_PrecomputePolyFloat(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    LensBench bench(w, h);
    auto *p = static_cast<misc_polyparams_t *>(calloc(1, sizeof(misc_polyparams_t)));
    memcpy(p, &bench.lens->m_PolyParams, sizeof *p);
    tbb::task_arena arena(threadsOf(state));
    int flip = 0;
    for (auto _ : state) {
        // a changed set each time, so that the table is built anew
        p->coef[0][0][1][1] = 0.001 * (++flip & 1);
        arena.execute([&] { benchmark::DoNotOptimize(bench.lens->PrecomputePolyFloat(p, 0, 0, 1, 1)); });
    }
    free(p);
    countFrame(state);
}

// The simulated shading an image-file camera puts on each frame it plays,
// mirrored, so that every pixel pair reads its gains through the table's
// flipped columns.
void BM_SimulatePolyLC(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), pitch = mm_PitchS12(w);
    LensBench bench(w, h);
    std::vector<short> in(size_t(pitch) * size_t(h), 1500), out(in.size());
    for (auto _ : state) {
        bench.lens->SimulatePolyLC(in.data(), out.data(), w, h, pitch, pitch, 0, 1, &bench.lens->m_PolyParams);
        benchmark::DoNotOptimize(out.data());
    }
    countFrame(state);
}

BENCHMARK(BM_MemcpyS12)->Apply(frameSizes);
BENCHMARK(BM_LensCorrect)->Apply(frameSizes);
BENCHMARK(BM_PrecomputePolyFloat)->Apply(frameSizes);
BENCHMARK(BM_SimulatePolyLC)->Apply(frameSizes);

} // namespace

VISTREL_BENCH_MAIN()
