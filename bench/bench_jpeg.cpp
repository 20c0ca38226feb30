// JPEG decoding of a large camera frame: our decodes beside the library's
// plain decode to 32-bit pixels, and the band-parallel decoder.
#include "imageproc/mipjpeg.h"
#include "tests/support/jpeg_fixture.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tbb/task_arena.h>

namespace {

constexpr unsigned kWidth = 4000, kHeight = 3000;

// 4:2:2, quality 90; restarts once per MCU row when asked. The 4:2:0 frame
// (with restarts) shows what the band decoder's context rows cost.
const Bytes &frame(bool restarts, bool v420 = false)
{
    static const Bytes plain = makeJpeg(JpegSpec{kWidth, kHeight, 3, 2, 1, 0, 0, false, 90});
    static const Bytes withRestarts = makeJpeg(JpegSpec{kWidth, kHeight, 3, 2, 1, 1, 0, false, 90});
    static const Bytes withRestarts420 = makeJpeg(JpegSpec{kWidth, kHeight, 3, 2, 2, 1, 0, false, 90});
    return v420 ? withRestarts420 : restarts ? withRestarts : plain;
}

using Decode = int (*)(const unsigned char *, unsigned, unsigned char *, int *, const unsigned char *, unsigned);

void ours(benchmark::State &state, Decode decode, bool restarts = false, bool v420 = false)
{
    const Bytes &jpeg = frame(restarts, v420);
    size_t h = headerEnd(jpeg);
    Bytes out(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        int len = int(out.size());
        decode(jpeg.data() + h, unsigned(jpeg.size() - h), out.data(), &len, jpeg.data(), unsigned(h));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_JPEGDecode32_Linux(benchmark::State &state)
{
    ours(state, JPEGDecode32_Linux);
}

void BM_JPEGDecode32(benchmark::State &state)
{
    ours(state, JPEGDecode32);
}

// The whole decode of the band decoder's stream: its speed-up is over this.
void BM_JPEGDecode32_restarts(benchmark::State &state)
{
    ours(state, JPEGDecode32, true);
}

void BM_JPEGDecode32_restarts420(benchmark::State &state)
{
    ours(state, JPEGDecode32, true, true);
}

void BM_LibraryDecodeBgrx(benchmark::State &state)
{
    const Bytes &jpeg = frame(false);
    Bytes out(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpeg.data(), jpeg.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = out.data() + size_t(d.output_scanline) * kWidth * 4;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(out.data());
    }
}

// Threads 0: all cores.
void parallel(benchmark::State &state, bool v420)
{
    const Bytes &jpeg = frame(true, v420);
    size_t h = headerEnd(jpeg);
    Bytes out(size_t(kWidth) * kHeight * 4);
    int threads = int(state.range(0));
    tbb::task_arena arena(threads ? threads : tbb::task_arena::automatic);
    for (auto _ : state) {
        arena.execute([&] {
            JPEGDecode32_parallel(jpeg.data() + h, unsigned(jpeg.size() - h), out.data(), jpeg.data(), unsigned(h),
                                  kWidth, kHeight);
        });
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_JPEGDecode32_parallel(benchmark::State &state)
{
    parallel(state, false);
}

void BM_JPEGDecode32_parallel420(benchmark::State &state)
{
    parallel(state, true);
}

} // namespace

BENCHMARK(BM_JPEGDecode32_Linux)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode32_restarts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryDecodeBgrx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode32_parallel)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGDecode32_restarts420)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGDecode32_parallel420)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
