// What frees a camera's objects first shuts the scripts' door: it waits for
// the calls in flight, letting go of the interpreter lock they may need to
// return, and the calls after it find no camera until the host hands one
// out again. A camera a script opened itself is not the host's to free.
#include "midlib_rig.h"

#include "parked_call.h"

#include "camera/apbase.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_farsensor.h"
#include "scripting/camera_use.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::atomic<int> g_hostWrites{0};

// The host's write slot of a call in flight.
int held_write(void *, const char *, unsigned)
{
    ++g_hostWrites;
    ParkedCall::park();
    return 0;
}

class CameraDoor : public MidlibRig {
  protected:
    void SetUp() override
    {
        MidlibRig::SetUp();
        useHost();
        state.SetRegister = held_write;
        g_hostWrites = 0;
    }
    void TearDown() override
    {
        parking.letGo();
        run("if 'writer' in globals() and writer.is_alive():\n    writer.join()\n");
        MidlibRig::TearDown();
    }
    // A thread of the script's whose register write sits in the host.
    void parkAWrite()
    {
        ASSERT_EQ(run("import threading\n"
                      "writer = threading.Thread(target=lambda: setattr(reg.GAIN, 'value', 5))\n"
                      "writer.start()\n"),
                  "");
        ASSERT_TRUE(ParkedCall::parked());
    }
    ParkedCall parking;
};

} // namespace

TEST_F(CameraDoor, WaitsForTheCallInFlightLettingTheInterpreterLockGo)
{
    ASSERT_NO_FATAL_FAILURE(parkAWrite());
    parking.watch();
    bool drained = false;
    {
        // As a console statement that probes holds the lock.
        HostLock lock;
        const ScriptCameraDoor door(ScriptCameraDoor::Frees::Cameras);
        drained = door.Drained();
    }
    EXPECT_TRUE(drained) << "the wait ran out";
    EXPECT_TRUE(ParkedCall::left()) << "the door let the call's objects go while it was in flight";
}

TEST_F(CameraDoor, CallsAfterItFindNoCameraUntilTheHostHandsOneOut)
{
    parking.letGo();
    ASSERT_EQ(run("held = midlib.Camera()"), "");
    {
        const ScriptCameraDoor door(ScriptCameraDoor::Frees::HostObjects);
        EXPECT_TRUE(door.Drained());
    }
    for (const char *call : {"reg.GAIN.value = 6", "midlib.Camera()", "reg.CTRL.MODE", "midlib.Sensor(camera=held)",
                             "midlib.Chip(camera=held, index=0)", "midlib.RegisterSet(parent=held, chipnum=5)"}) {
        const std::string err = run(call);
        EXPECT_NE(err.find("OSError: No camera device"), std::string::npos) << call << ": " << err;
    }
    EXPECT_EQ(g_hostWrites, 0) << "a write reached the host";
    host.set_pCameras(cameras, 1, 0);
    EXPECT_EQ(run("reg.GAIN.value = 7"), "");
    EXPECT_EQ(g_hostWrites, 1);
}

// Each kind of handle made before the host's cameras were closed: once a
// new list is handed out it finds no camera, although the camera now listed
// sits at the address its own had (a camera switch, which closes none,
// leaves it working).
TEST_F(CameraDoor, HandlesOfClosedCamerasFindNoCameraAtTheSameAddressAgain)
{
    parking.letGo();
    ASSERT_EQ(run("held_cam = midlib.Camera()\nheld_sensor = held_cam.sensor\nheld_chip = held_cam.chip(0)\n"
                  "held_set = reg\nheld_chip_set = held_chip.reg\nheld_reg = reg.GAIN\n"
                  "held_chip_reg = held_chip_set.FPGA_CTRL\nheld_field = reg.CTRL.MODE\nheld_regs = iter(reg)\n"
                  "held_fields = iter(reg.CTRL)\n"),
              "");
    const char *const uses[] = {"held_cam.name",
                                "held_cam.getmode(3)",
                                "held_sensor.name",
                                "held_chip.name",
                                "held_set.GAIN.value",
                                "held_set.num_regs",
                                "held_chip_set.FPGA_CTRL.value",
                                "held_reg.value = 3",
                                "held_chip_reg.value",
                                "held_field.value = 1",
                                "next(held_regs)",
                                "next(held_fields)",
                                "midlib.Sensor(camera=held_cam)",
                                "midlib.RegisterSet(parent=held_sensor)",
                                "midlib.Register(parent=held_chip, chipnum=0, index=0)"};
    {
        const ScriptCameraDoor door(ScriptCameraDoor::Frees::HostObjects);
    }
    host.set_pCameras(cameras, 1, 0);
    for (const char *use : uses)
        EXPECT_EQ(run(use), "") << use << " after a camera switch";
    CApBase::Cleanup();
    host.set_pCameras(cameras, 1, 0);
    for (const char *use : uses) {
        const std::string err = run(use);
        EXPECT_NE(err.find("OSError: No camera device"), std::string::npos) << use << ": " << err;
    }
    EXPECT_EQ(run("reg.GAIN.value = 4\nassert midlib.Camera().chip(0).reg.FPGA_CTRL.value >= 0"), "")
        << "what is made from the new list works";
}

// The library reads the description of a camera the host does not serve
// again in place, replacing the register arrays a call in flight on another
// thread may be inside.
TEST_F(CameraDoor, DescriptionReadAgainWaitsForTheCallInFlight)
{
    ASSERT_NO_FATAL_FAILURE(parkAWrite());
    // The write went to the host; the host lets go of the camera meanwhile.
    state.pCamera = nullptr;
    parking.watch();
    EXPECT_EQ(run("midlib.Camera().refresh_sensor_file()"), "");
    EXPECT_TRUE(ParkedCall::left()) << "the arrays were replaced under the call in flight";
    parking.over();
    EXPECT_EQ(run("writer.join()\nassert reg.GAIN.name == 'GAIN'"), "");
}

TEST_F(CameraDoor, CameraAScriptOpenedOutlivesTheSlotsEnd)
{
    parking.letGo();
    const std::string file = write("own.sdat", kMidlibSensor);
    ASSERT_EQ(run("own = midlib.Camera(r'" + file + "')\nassert own.sensor.name == 'NV1010'"), "");
    CApBase::Cleanup();
    EXPECT_EQ(run("assert own.sensor.name == 'NV1010'\nown.sensor.reg.GAIN.value = 3\n"
                  "assert own.sensor.reg.GAIN.value == 3\ndel own"),
              "");
}

namespace {

_mi_camera_t *g_readCamera = nullptr;

// The host's reading, as the window's: it first waits a moment without the
// interpreter lock (the window stops its stream), then reads behind the door.
int host_read_again(void *, const char *path)
{
    {
        const ScriptLockReleased unlocked;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const ScriptCameraDoor door(ScriptCameraDoor::Frees::Description, g_readCamera);
    return door.Drained() ? mi_RefreshSensorFile(g_readCamera, path) : MI_CAMERA_TIMEOUT;
}

} // namespace

// Two threads have the host read the description again at once, each inside
// a call of its own: neither waits out the other's call, the readings take
// turns, and both are done well inside the door's wait.
TEST_F(CameraDoor, TwoDescriptionReadsAtOnceTakeTurns)
{
    parking.letGo();
    g_readCamera = cam;
    state.RefreshSensorFile = host_read_again;
    EXPECT_EQ(run("import threading, time\n"
                  "cam = midlib.Camera()\n"
                  "reads = {'done': 0, 'worst': 0.0, 'wrong': []}\n"
                  "both = threading.Barrier(2)\n"
                  "def reader():\n"
                  "    for _ in range(3):\n"
                  "        both.wait()\n"
                  "        began = time.monotonic()\n"
                  "        try:\n"
                  "            cam.refresh_sensor_file()\n"
                  "            reads['done'] += 1\n"
                  "        except Exception as e:\n"
                  "            reads['wrong'].append(repr(e))\n"
                  "        reads['worst'] = max(reads['worst'], time.monotonic() - began)\n"
                  "readers = [threading.Thread(target=reader) for _ in range(2)]\n"
                  "for t in readers:\n"
                  "    t.start()\n"
                  "for t in readers:\n"
                  "    t.join()\n"
                  "assert reads['wrong'] == [] and reads['done'] == 6, reads\n"
                  "assert reads['worst'] < 5, reads\n"
                  "assert reg.GAIN.name == 'GAIN'\n"),
              "");
}

// A reading that gave up waiting for another thread's call raises, so that
// the script does not go on with the old description as if it were new.
TEST_F(CameraDoor, DescriptionReadThatGaveUpRaises)
{
    ASSERT_NO_FATAL_FAILURE(parkAWrite());
    state.pCamera = nullptr;
    const std::string err = run("midlib.Camera().refresh_sensor_file()");
    EXPECT_NE(err.find("OSError: The sensor description was not read again"), std::string::npos) << err;
}

// A Camera object opened again lets go of the camera it opened itself only
// once another thread's grab on it has returned; every handle of the old
// opening then finds no camera, and the new one works.
TEST_F(CameraDoor, OwnCameraOpenedAgainWaitsForAGrabAndItsOldHandlesAreGone)
{
    parking.letGo();
    const std::string file = write("own.sdat", kMidlibSensor);
    EXPECT_EQ(run("import threading\n"
                  "own = midlib.Camera(r'" + file + "')\n"
                  "grabs = {'stop': False, 'done': 0, 'wrong': []}\n"
                  "def grabber():\n"
                  "    while not grabs['stop']:\n"
                  "        try:\n"
                  "            own.grab_frame()\n"
                  "            grabs['done'] += 1\n"
                  "        except OSError as e:\n"
                  "            if str(e) != 'No camera device':\n"
                  "                grabs['wrong'].append(repr(e))\n"
                  "grabbing = threading.Thread(target=grabber)\n"
                  "grabbing.start()\n"
                  "stale = []\n"
                  "for i in range(40):\n"
                  "    old = (own.sensor, own.sensor.reg.GAIN, own.sensor.reg.CTRL.MODE)\n"
                  "    own.__init__(r'" + file + "')\n"
                  "    for use in (lambda: old[0].name, lambda: old[1].value, lambda: old[2].value):\n"
                  "        try:\n"
                  "            use()\n"
                  "            stale.append(i)\n"
                  "        except OSError as e:\n"
                  "            assert str(e) == 'No camera device', e\n"
                  "grabs['stop'] = True\n"
                  "grabbing.join()\n"
                  "assert grabs['wrong'] == [] and stale == [], (grabs, stale)\n"
                  "assert own.sensor.name == 'NV1010' and own.sensor.reg.GAIN.name == 'GAIN'\n"
                  "del own, old\n"),
              "");
}

namespace {

// Another thread of the script's runs a preset on the host's current camera
// (twelve DELAYs, seconds inside a call of its own) while this one makes a
// call; the script then waits for the preset and has `ends` say how it
// ended and `still` whether it was running as the call returned.
class BesideAPreset : public CameraDoor {
  protected:
    std::string aroundAPreset(const std::string &call)
    {
        std::string preset = "[Long]\nPYTHON=started.set()\n";
        for (int i = 0; i < 12; ++i)
            preset += "DELAY=250\n";
        preset += "PYTHON=ends['last line'] = True\n";
        const std::string ini = write("long.ini", preset);
        return "import threading, apbase\n"
               "started = threading.Event()\n"
               "ends = {}\n"
               "def run_preset():\n"
               "    ends['preset'] = apbase.load_preset(r'" +
               ini +
               "', 'Long')\n"
               "presetting = threading.Thread(target=run_preset)\n"
               "presetting.start()\n"
               "assert started.wait(60)\n" +
               call +
               "\n"
               "still = presetting.is_alive()\n"
               "presetting.join()\n";
    }
};

struct OwnCameraCall {
    const char *name;
    const char *call; // on `own`, a camera the script opened from `file`
};

class OwnCameraBesideAPreset : public BesideAPreset, public ::testing::WithParamInterface<OwnCameraCall> {};

} // namespace

// A call that replaces what a camera the script opened itself holds waits
// for none of the preset's call, and the preset, which never reached that
// camera, runs to its end.
TEST_P(OwnCameraBesideAPreset, WaitsForNoneOfTheHostsCallsNorEndsThePreset)
{
    parking.letGo();
    const std::string file = write("own.sdat", kMidlibSensor);
    EXPECT_EQ(run("file = r'" + file + "'\n"
                  "own = midlib.Camera(file)\n" +
                  aroundAPreset(GetParam().call) +
                  "assert ends == {'last line': True, 'preset': True}, ends\n"
                  "assert still, 'the call waited for the preset to end'\n"
                  "assert own.sensor.name == 'NV1010' and own.sensor.reg.GAIN.name == 'GAIN'\n"
                  "del own\n"),
              "");
}

INSTANTIATE_TEST_SUITE_P(Calls, OwnCameraBesideAPreset,
                         ::testing::Values(OwnCameraCall{"OpenedAgain", "own.__init__(file)"},
                                           OwnCameraCall{"DescriptionReadAgain", "own.refresh_sensor_file()"}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

struct HostCameraRead {
    const char *name;
    const char *camera; // the host's camera whose description is read again
    const char *then;   // what the script asserts of the preset's end
    friend void PrintTo(const HostCameraRead &c, std::ostream *os) { *os << c.name; }
};

// The host lists a second camera, which it does not serve; the current one
// it reads again itself.
class HostCameraBesideAPreset : public BesideAPreset, public ::testing::WithParamInterface<HostCameraRead> {
  protected:
    void SetUp() override
    {
        BesideAPreset::SetUp();
        other = make_test_camera();
        ASSERT_EQ(mi_ParseSensorFile(other, write("other.sdat", kMidlibSensor).c_str(), nullptr), MI_PARSE_SUCCESS);
        cameras[1] = other;
        host.set_pCameras(cameras, 2, 0);
        g_readCamera = cam;
        state.RefreshSensorFile = host_read_again;
    }
    void TearDown() override
    {
        BesideAPreset::TearDown();
        cameras[1] = nullptr;
        _freeSensor(other);
        free_test_camera(other);
    }
    _mi_camera_t *other = nullptr;
};

} // namespace

// The preset holds the register arrays of the host's current camera only:
// another camera's description read again waits for none of it nor ends it,
// while a reading of the preset's own camera ends it at its next look and
// then reads.
TEST_P(HostCameraBesideAPreset, EndsThePresetOnlyForItsOwnCamera)
{
    parking.letGo();
    EXPECT_EQ(run(std::string("target = ") + GetParam().camera + "\n" + aroundAPreset("target.refresh_sensor_file()") +
                  GetParam().then + "\nassert target.sensor.reg.GAIN.name == 'GAIN'\n"),
              "");
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, HostCameraBesideAPreset,
    ::testing::Values(HostCameraRead{"AnotherCamera", "midlib.Camera(1)",
                                     "assert ends == {'last line': True, 'preset': True}, ends\n"
                                     "assert still, 'the reading waited for the preset to end'"},
                      HostCameraRead{"ThePresetsCamera", "midlib.Camera()", "assert ends == {'preset': False}, ends"}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

struct DoorAtAPreset {
    const char *name;
    ScriptCameraDoor::Frees what;
    bool presetsCamera; // a description: of the preset's camera, or of another
    bool ends;
    friend void PrintTo(const DoorAtAPreset &c, std::ostream *os) { *os << c.name; }
};

class PresetLook : public CameraDoor, public ::testing::WithParamInterface<DoorAtAPreset> {};

} // namespace

// A preset's look, inside the call that runs it on one camera, while
// another thread shuts a door: it ends for the host's objects and for its
// camera's description, not for another camera's. The door is still shut
// as the preset looks: one that waits for the preset's call is seen
// waiting, one that does not stays shut until the look is done.
TEST_P(PresetLook, EndsForADoorShutForWhatItRunsOn)
{
    parking.letGo();
    const int presetsCamera = 0, otherCamera = 0;
    const void *doorsCamera = GetParam().presetsCamera ? &presetsCamera : &otherCamera;
    std::atomic<bool> shut{false}, looked{false};
    bool ended = false;
    std::thread shutting;
    {
        const ScriptCameraUse call;
        ScriptCameraUse::ReachOnly(&presetsCamera);
        shutting = std::thread([&shut, &looked, doorsCamera] {
            const ScriptCameraDoor::Frees what = GetParam().what;
            const ScriptCameraDoor door = what == ScriptCameraDoor::Frees::Description
                                              ? ScriptCameraDoor(what, doorsCamera)
                                              : ScriptCameraDoor(what);
            shut = true;
            while (!looked)
                std::this_thread::yield();
        });
        while (!shut && !ScriptCameraDoor::ShutByOthers())
            std::this_thread::yield();
        ended = ScriptCameraDoor::ShutByOthers();
        looked = true;
    }
    shutting.join();
    EXPECT_EQ(ended, GetParam().ends);
}

INSTANTIATE_TEST_SUITE_P(
    Doors, PresetLook,
    ::testing::Values(DoorAtAPreset{"HostObjects", ScriptCameraDoor::Frees::HostObjects, false, true},
                      DoorAtAPreset{"ItsCamerasDescription", ScriptCameraDoor::Frees::Description, true, true},
                      DoorAtAPreset{"AnotherCamerasDescription", ScriptCameraDoor::Frees::Description, false, false}),
    [](const auto &info) { return std::string(info.param.name); });
