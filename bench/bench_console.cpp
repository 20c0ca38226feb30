// The Python console under a thread's print flood: a thread prints a line
// every millisecond (VISTREL_FLOOD_SECONDS, a minute by default) while the
// window's thread turns its events, shown offscreen. Counted: the longest
// time between two turns of the window's events (a 10 ms timer beats on
// its thread) and the lines shown. The console gathers another thread's text
// and appends it once a turn; the yardstick row appends every print as it
// comes, each its own queued call, as the pane did before.
#include "gui/dialogs/console_text.h"
#include "gui/dialogs/python_console_host.h"
#include "gui/dialogs/pythondlg.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

QApplication *application()
{
    static int argc = 1;
    static char name[] = "bench_console";
    static char *argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

int flood_seconds()
{
    const char *text = getenv("VISTREL_FLOOD_SECONDS");
    const int seconds = text ? atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

class BenchHost : public PythonConsoleHost {
  public:
    bool inMainThread() const override { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
    CPython *pythonHost() const override { return nullptr; }
    void BeginAccessRegs() override {}
    void EndAccessRegs() override {}
    void refreshAllDialogs(bool) override {}
    void restartPython() override {}
};

// 0: gathered by the console; 1: every print its own append.
void BM_ConsolePrintFlood(benchmark::State &state)
{
    application();
    BenchHost host;
    const bool perPrint = state.range(0) != 0;
    for (auto _ : state) {
        PythonDlg console(&host);
        console.resize(800, 400);
        console.show();
        std::atomic<bool> printing{true};
        std::thread printer([&] {
            for (int n = 0; printing; ++n) {
                const std::string line = "line " + std::to_string(n) + "\n";
                if (perPrint) {
                    char *copy = console_copy(line.c_str());
                    QMetaObject::invokeMethod(
                        &console, [&console, copy] { console_append(console.ui.textEdit_Output, copy); },
                        Qt::QueuedConnection);
                } else {
                    console.StdoutData(line.c_str());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        QElapsedTimer clock, sinceTurn;
        clock.start();
        sinceTurn.start();
        qint64 longest = 0;
        QEventLoop loop;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTurn.restart());
            if (clock.elapsed() >= flood_seconds() * 1000LL)
                loop.quit();
        });
        beat.start(10);
        loop.exec();
        printing = false;
        printer.join();
        // What the printer queued last is shown before the lines are counted.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        state.counters["longest_turn_ms"] = static_cast<double>(longest);
        state.counters["lines_shown"] = console.ui.textEdit_Output->document()->blockCount();
    }
}
BENCHMARK(BM_ConsolePrintFlood)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
