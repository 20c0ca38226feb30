// What the soak watches beside the window: the window's own thread (a timer
// that stops beating is a window that does not answer), the longest gap in
// the frames shown while they should flow, and the resident memory.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

class VistrelX;

class SoakWatch : public QObject {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kStall{5};

    explicit SoakWatch(VistrelX *window);
    ~SoakWatch() override;

    // Frames shown since the watch began, across the stream's restarts.
    long shown() const { return shown_; }
    // Called on the window's thread with whether frames ought to flow now.
    void expectFrames(bool flowing);
    double streamingSeconds() const { return streamingSeconds_; }
    double longestWindowGapSeconds() const { return longestBeatGap_.load() / 1000.0; }
    double longestFrameGapSeconds() const { return longestFrameGap_; }
    std::vector<std::string> stalls; // each one over kStall, said in words

    static double residentMb();

  private:
    void beat();
    void watchdog();
    void countShown();

    VistrelX *window_;
    QTimer beatTimer_;
    std::atomic<long long> lastBeatMs_{0};
    std::atomic<long long> longestBeatGap_{0};
    std::atomic<bool> running_{true};
    std::atomic<bool> windowStalled_{false};
    std::thread watchdog_;
    long shown_ = 0;
    int lastCounter_ = 0;
    bool flowing_ = false;
    Clock::time_point flowStart_{}, lastTick_{}, lastFrame_{};
    double streamingSeconds_ = 0, longestFrameGap_ = 0;
    bool frameStallNoted_ = false;
};
