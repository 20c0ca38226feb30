// What frees a camera's objects first shuts the scripts' door: it waits for
// the calls in flight, letting go of the interpreter lock they may need to
// return, and the calls after it find no camera until the host hands one
// out again. A camera a script opened itself is not the host's to free.
#include "midlib_rig.h"

#include "camera/apbase.h"
#include "scripting/camera_use.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> g_inside{false};
std::atomic<bool> g_release{false};
std::atomic<bool> g_returned{false};

// The host's write slot of a call in flight: it lets go of the interpreter
// lock while it waits, as the window's waits do, and needs it back after.
int held_write(void *, const char *, unsigned)
{
    g_inside = true;
    {
        const ScriptLockReleased unlocked;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!g_release && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_returned = true;
    return 0;
}

class CameraDoor : public MidlibRig {
  protected:
    void SetUp() override
    {
        MidlibRig::SetUp();
        useHost();
        state.SetRegister = held_write;
        g_inside = g_release = g_returned = false;
    }
    void TearDown() override
    {
        g_release = true;
        run("if 'writer' in globals() and writer.is_alive():\n    writer.join()\n");
        MidlibRig::TearDown();
    }
};

} // namespace

TEST_F(CameraDoor, WaitsForTheCallInFlightLettingTheInterpreterLockGo)
{
    ASSERT_EQ(run("import threading\n"
                  "writer = threading.Thread(target=lambda: setattr(reg.GAIN, 'value', 5))\n"
                  "writer.start()\n"),
              "");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_inside && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_inside);
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        g_release = true;
    });
    bool drained = false;
    {
        // As a console statement that probes holds the lock.
        HostLock lock;
        const ScriptCameraDoor door;
        drained = door.Drained();
    }
    releaser.join();
    EXPECT_TRUE(drained) << "the wait ran out";
    EXPECT_TRUE(g_returned) << "the door let the call's objects go while it was in flight";
}

TEST_F(CameraDoor, CallsAfterItFindNoCameraUntilTheHostHandsOneOut)
{
    ASSERT_EQ(run("held = midlib.Camera()"), "");
    {
        const ScriptCameraDoor door;
        EXPECT_TRUE(door.Drained());
    }
    g_release = true;
    for (const char *call : {"reg.GAIN.value = 6", "midlib.Camera()", "reg.CTRL.MODE", "midlib.Sensor(camera=held)",
                             "midlib.Chip(camera=held, index=0)", "midlib.RegisterSet(parent=held, chipnum=5)"}) {
        const std::string err = run(call);
        EXPECT_NE(err.find("OSError: No camera device"), std::string::npos) << call << ": " << err;
    }
    EXPECT_FALSE(g_returned) << "a write reached the host";
    host.set_pCameras(cameras, 1, 0);
    EXPECT_EQ(run("reg.GAIN.value = 7"), "");
    EXPECT_TRUE(g_returned);
}

TEST_F(CameraDoor, CameraAScriptOpenedOutlivesTheSlotsEnd)
{
    const std::string file = write("own.sdat", kMidlibSensor);
    ASSERT_EQ(run("own = midlib.Camera(r'" + file + "')\nassert own.sensor.name == 'NV1010'"), "");
    CApBase::Cleanup();
    EXPECT_EQ(run("assert own.sensor.name == 'NV1010'\nown.sensor.reg.GAIN.value = 3\n"
                  "assert own.sensor.reg.GAIN.value == 3\ndel own"),
              "");
}
