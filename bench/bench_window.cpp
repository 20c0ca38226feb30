// The main thread's hand-off of one displayed frame: wrap the display
// buffer, turn it into a pixmap, set it on the view's item and store the
// shown size, for a frame the display lent (third argument 1) and for one
// the window must copy; beside it a plain copy of the same bytes.
#include "app/frame_handoff.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPixmap>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QApplication *application()
{
    static int argc = 1;
    static char name[] = "bench_window";
    static char *argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

std::vector<unsigned char> frame(int width, int height)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 7);
    return rgb;
}

void BM_FrameHandOff(benchmark::State &state)
{
    application();
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<unsigned char> rgb = frame(width, height);
    QGraphicsScene scene;
    QGraphicsPixmapItem *item = scene.addPixmap(QPixmap(width, height));
    QImage shown;
    const bool lent = state.range(2) != 0;
    std::atomic<int> shownWidth{0}, shownHeight{0};
    const double zoom = 1.0;
    for (auto _ : state) {
        auto *image = new QImage(rgb.data(), width, height, width * 4, QImage::Format_RGB32);
        hand_off_frame(item, shown, *image, lent);
        shownWidth = static_cast<int>(std::floor(image->width() * zoom + 0.5));
        shownHeight = static_cast<int>(std::floor(image->height() * zoom + 0.5));
        delete image;
    }
    if (!lent) // a lent frame's bytes are not touched here
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgb.size()));
}

void BM_MemcpyOfTheFrame(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<unsigned char> rgb = frame(width, height), copy(rgb.size());
    for (auto _ : state) {
        memcpy(copy.data(), rgb.data(), rgb.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgb.size()));
}

} // namespace

BENCHMARK(BM_FrameHandOff)
    ->Args({1920, 1080, 0})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheFrame)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
