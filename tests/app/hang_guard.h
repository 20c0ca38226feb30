// Two threads that wait for each other never end: rather than hang the run,
// the program ends with a word on what was waited for once the guard has
// stood for its seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class HangGuard {
  public:
    HangGuard(int seconds, std::string what)
        : m_thread([this, seconds, what = std::move(what)] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_bOver; }))
                  return;
              fprintf(stderr, "Not over within %d s: %s\n", seconds, what.c_str());
              std::abort();
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bOver = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

  private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_bOver = false;
    std::thread m_thread;
};
