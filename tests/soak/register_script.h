// A script writing the sensor's registers as fast as the bus takes them,
// every other write through the camera object (as the console and the
// control pages write) and the others through the device library (as a
// midlib script writes), on a thread of its own.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class CApBase;

class RegisterScript {
  public:
    explicit RegisterScript(CApBase *camera);
    ~RegisterScript();
    RegisterScript(const RegisterScript &) = delete;
    RegisterScript &operator=(const RegisterScript &) = delete;

    void stop();
    // The last value each checked register was written with, by name.
    std::map<std::string, unsigned> lastWritten();

    std::atomic<long> writes{0};
    std::atomic<long> failures{0};

  private:
    void run();

    CApBase *camera_;
    std::atomic<bool> running_{true};
    std::mutex lock_; // guards last_
    std::map<std::string, unsigned> last_;
    std::thread thread_;
};
