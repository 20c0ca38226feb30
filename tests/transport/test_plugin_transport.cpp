// The plug-in transport with the in-tree test libraries: finding and loading
// them, the cameras they make, their entry points and the services they get.
#include "scoped_env.h"

#include "devicelib/mi_home.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_reason.h"
#include "devicelib/mi_sensor.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_families.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_regcontrol.h"
#include "temp_folder.h"
#include "transport/plugin/dll_transport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// These paths serve both as the plug-in to open and as the argument of loaded(), so the question
// of what is still in the process is put for the same file that was opened.
const char kMinimal[] = VISTREL_PLUGIN_minimal;
const char kFull[] = VISTREL_PLUGIN_full;
const char kNoStop[] = VISTREL_PLUGIN_nostop;

// What `value` means depends on `name`: a camera index for "open", the address of the service
// table for "helpers", the address of the data buffer for "command".
struct Event {
    std::string name;
    intptr_t value;
};
std::vector<Event> events;
// Written by the helper thread in observe() and read only after that thread has been joined, so it
// needs no lock of its own.
bool lockHeldDuringCommand = false;

// Runs inside the library's call, on the thread that made it, so a "command" event arrives while
// mi_sendCommand is still under way.
void observe(const char *event, _mi_camera_t *cam, intptr_t value)
{
    events.push_back({event, value});
    if (std::string(event) == "command") {
        // Another thread must not get the register lock while the command runs.
        std::thread other([&] {
            pthread_mutex_t *lock = &cam->context->regLock.mutex;
            // The try comes from a second thread because the owner of a recursive mutex would get
            // it again and learn nothing. A lock that is obtained is given back at once, or the
            // next register access would hang.
            lockHeldDuringCommand = pthread_mutex_trylock(lock) != 0;
            if (!lockHeldDuringCommand)
                pthread_mutex_unlock(lock);
        });
        other.join();
    }
}

// Hands the test libraries the observer.
void watch()
{
    // An environment variable carries only text, so the function's address travels as hex digits.
    // The library runs in this same process, where the address stays valid; 16 digits and the end
    // mark fit easily.
    char address[32];
    snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&observe)));
    setenv("VISTREL_PLUGIN_OBSERVER", address, 1);
    events.clear();
}

// RTLD_NOLOAD gives a handle only if the library is already in the process and never loads it.
// Such a handle still adds a reference, so it is closed again; otherwise the question itself would
// keep the library loaded.
bool loaded(const char *path)
{
    void *lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (lib)
        dlclose(lib);
    return lib != nullptr;
}

// The camera indexes in the order the library was asked for them, so a test can check both how
// many were asked and where the asking stopped.
std::vector<intptr_t> opens()
{
    std::vector<intptr_t> indexes;
    for (const Event &e : events)
        if (e.name == "open")
            indexes.push_back(e.value);
    return indexes;
}

int count_of(const std::string &name)
{
    int n = 0;
    for (const Event &e : events)
        n += e.name == name;
    return n;
}

// Opens the plug-in cameras the way the probe does, with room for `room`.
int open_plugins(_mi_camera_t **cams, int *n, const char *path, int room = MI_MAX_CAMERAS)
{
    *n = room;
    // `n` goes in as the room in `cams` and comes back as the number of cameras opened, which is
    // why it is set anew before each call.
    return DLL_Transport_OpenCameras(cams, n, "", path);
}

// The minimal library's first camera with an empty sensor record, as the
// frame-size service finds it before a description is read.
_mi_camera_t *camera_with_sensor(_mi_camera_t **cams, int *n)
{
    if (open_plugins(cams, n, kMinimal) != MI_CAMERA_SUCCESS || *n < 1)
        return nullptr;
    // Zeroed memory means width, height and buffer size all start at 0, so the first size a test
    // sets has nothing older to fall back on.
    cams[0]->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    return cams[0]->sensor ? cams[0] : nullptr;
}

TEST(PluginTransport, MinimalLibraryGivesTwoCamerasAndReleasesTheThirdCopy)
{
    watch();
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    ASSERT_EQ(open_plugins(cams, &n, kMinimal), MI_CAMERA_SUCCESS);
    ASSERT_EQ(n, 2);
    // Two cameras take three calls: indexes 0 and 1 give one each, and index 2 gives none, which
    // ends the asking.
    EXPECT_EQ(opens(), (std::vector<intptr_t>{0, 1, 2}));
    EXPECT_STREQ(cams[1]->product_name, "Plug-in camera 1");
    EXPECT_EQ(cams[0]->transport_type, static_cast<mi_u32>(MI_TRANSPORT_PLUGIN));
    EXPECT_EQ(std::string(cams[0]->context->driverInfo), std::string("Transport DLL: ") + kMinimal);
    EXPECT_EQ(mi_startTransport(cams[0]), MI_CAMERA_SUCCESS);
    EXPECT_EQ(count_of("start"), 1);
    // The loader counts the handles to a library and unloads it with the last one. Closing the
    // cameras one by one shows that each holds its own handle; a handle left over from the third,
    // fruitless call would keep the library loaded after the second close.
    DLL_Transport_CloseCameras(1, cams);
    EXPECT_TRUE(loaded(kMinimal)) << "the second camera still holds its copy";
    DLL_Transport_CloseCameras(1, cams + 1);
    EXPECT_FALSE(loaded(kMinimal));
}

// With the array full after index 0 the library must not be asked for index 1, since there would
// be no place for the camera it makes.
TEST(PluginTransport, OneRoomLeftAsksOnlyForTheFirstCamera)
{
    watch();
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    ASSERT_EQ(open_plugins(cams, &n, kMinimal, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(opens(), (std::vector<intptr_t>{0}));
    DLL_Transport_CloseCameras(n, cams);
}

TEST(PluginTransport, RefusedLibrariesLeaveNothingLoaded)
{
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    EXPECT_EQ(open_plugins(cams, &n, "/nonexistent/plugin.so"), MI_CAMERA_ERROR);
    // The count went in as MI_MAX_CAMERAS, so 0 shows that a failed open writes it and callers
    // cannot take the room for a result.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(open_plugins(cams, &n, kNoStop), MI_CAMERA_ERROR);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(loaded(kNoStop));
    // A path that does not fit its field would name another file once cut.
    TempFolder dir;
    // 250 letters stay below the usual limit of 255 bytes for one name, so the folder can be made,
    // while the whole path grows too long for the transport's field.
    std::string deep = dir.path() + "/" + std::string(250, 'd');
    std::filesystem::create_directory(deep);
    std::string link = deep + "/plugin.so";
    // The link leads to a library that opens well elsewhere, so only the length of the path can be
    // the reason for the refusal. The loader knows a file by its identity, so a load through the
    // link would also show up under kMinimal.
    std::filesystem::create_symlink(kMinimal, link);
    EXPECT_EQ(open_plugins(cams, &n, link.c_str()), MI_CAMERA_ERROR);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(loaded(kMinimal));
}

TEST(PluginTransport, FolderAndPluginsFolderFindSharedObjects)
{
    TempFolder home;
    std::filesystem::create_directory(home.path() + "/Plugins");
    std::filesystem::copy_file(kMinimal, home.path() + "/Plugins/camera.so");
    // The same working library under another ending: if the ending were not looked at, the folder
    // would give four cameras instead of two.
    std::filesystem::copy_file(kMinimal, home.path() + "/Plugins/readme.txt");
    ScopedEnv dev("MI_HOME_DEV", home.path());
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    ASSERT_EQ(open_plugins(cams, &n, (home.path() + "/Plugins").c_str()), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 2);
    DLL_Transport_CloseCameras(n, cams);
    ASSERT_EQ(open_plugins(cams, &n, ""), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 2) << "the Plugins folder below the home";
    DLL_Transport_CloseCameras(n, cams);
}

TEST(PluginTransport, CamFilesInTheWorkingFolderNameLibraries)
{
    TempFolder work;
    char before[OSAL_MAX_PATH];
    // The working folder belongs to the whole process, so it is remembered here and set back at
    // the end for the tests that follow.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    // The home is the temporary folder too, and it has no Plugins folder, so the cameras counted
    // below can come only from the .cam files.
    ScopedEnv dev("MI_HOME_DEV", work.path());
    work.write("a.cam", "[TRANSPORT]\nDLL_NAME=" + std::string(kFull) + "\n");
    work.write("b.cam", "[TRANSPORT]\nDLL_NAME=default\n");
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    EXPECT_EQ(open_plugins(cams, &n, ""), MI_CAMERA_SUCCESS);
    ASSERT_EQ(n, 2) << "the full library makes two cameras, \"default\" names none";
    // The camera's record keeps the .cam file that named the library, as a path relative to the
    // working folder.
    EXPECT_STREQ(_dllRecord(cams[0])->descriptionPath, "./a.cam");
    DLL_Transport_CloseCameras(n, cams);
    ASSERT_EQ(chdir(before), 0);
}

TEST(PluginTransport, LibraryWithoutRegisterEntriesReadsZeroAndCannotGrab)
{
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    ASSERT_EQ(open_plugins(cams, &n, kMinimal), MI_CAMERA_SUCCESS);
    _mi_camera_t *cam = cams[0];
    // Values other than zero go in, so the zeros found afterwards must have been written by the
    // read and are not just left untouched.
    mi_u32 v = 7;
    EXPECT_EQ(mi_readRegister(cam, 0x20, 0x10, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
    mi_u32 vals[3] = {1, 2, 3};
    EXPECT_EQ(mi_readRegisters(cam, 0x20, 0x10, 3, vals), MI_CAMERA_SUCCESS);
    EXPECT_EQ(vals[2], 0u);
    EXPECT_EQ(mi_writeRegister(cam, 0x20, 0x10, 5), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_writeRegisters(cam, 0x20, 0x10, 3, vals), MI_CAMERA_SUCCESS);
    unsigned char frame[16];
    EXPECT_EQ(mi_grabFrame(cam, frame, sizeof frame), MI_GRAB_FRAME_ERROR);
    EXPECT_EQ(mi_sendCommand(cam, 1, 2, 3, 4, 5, 6, 7), MI_CAMERA_NOT_SUPPORTED);
    // An entry the library lacks stays null in the table, so code that calls an optional entry
    // directly has to test it first.
    EXPECT_EQ(misc_pluginEntries(cam)->PlayCapableDLL, nullptr);
    DLL_Transport_CloseCameras(n, cams);
}

TEST(PluginTransport, FullLibraryEntriesAreReached)
{
    watch();
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    ASSERT_EQ(open_plugins(cams, &n, kFull), MI_CAMERA_SUCCESS);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(events.front().name, "helpers") << "the services come before the first open";
    EXPECT_EQ(events.front().value, reinterpret_cast<intptr_t>(&g_transport_helpers));
    _mi_camera_t *cam = cams[0];
    // Two different values are written and read back as a run, so a library entry that got the
    // wrong address or order would show in one of them.
    mi_u32 vals[2] = {0x11, 0x22};
    EXPECT_EQ(mi_writeRegisters(cam, 0x20, 4, 2, vals), MI_CAMERA_SUCCESS);
    mi_u32 back[2] = {};
    EXPECT_EQ(mi_readRegisters(cam, 0x20, 4, 2, back), MI_CAMERA_SUCCESS);
    EXPECT_EQ(back[0], 0x11u);
    EXPECT_EQ(back[1], 0x22u);
    unsigned char frame[8] = {};
    EXPECT_EQ(mi_grabFrame(cam, frame, sizeof frame), MI_CAMERA_SUCCESS);
    // The buffer starts zeroed and its last byte is the one checked, so the grab must have reached
    // the end of the size given.
    EXPECT_EQ(frame[7], 0x5A);
    EXPECT_EQ(misc_play_capable(cam), 0) << "the library says the device cannot stream";
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
    const char *name = cam->context->deviceName(cam);
    EXPECT_EQ(strlen(name), DLL_PATH_SIZE - 1u) << "a device name without an end is cut to our copy";

    unsigned char data[4] = {};
    EXPECT_EQ(mi_sendCommand(cam, 9, 0, reinterpret_cast<intptr_t>(data), 0, 0, 0, 0), MI_CAMERA_SUCCESS);
    EXPECT_TRUE(lockHeldDuringCommand);
    // The command is the latest call, so its event is the last one. On a 64-bit system a stack
    // address does not fit 32 bits, and a narrower type anywhere on the way would change it.
    EXPECT_EQ(events[events.size() - 1].value, reinterpret_cast<intptr_t>(data)) << "the buffer address arrives whole";

    events.clear();
    DLL_Transport_CloseCameras(n, cams);
    EXPECT_EQ(count_of("close"), 2);
    EXPECT_FALSE(loaded(kFull));
}

TEST(PluginTransport, ContextItems)
{
    intptr_t v = 7;
    // This item needs no camera and is answered even for null, whereas the user word below lives
    // in a camera and is refused without one.
    EXPECT_EQ(_GetContext(nullptr, DLL_CTX_ZERO, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(_SetContext(nullptr, DLL_CTX_USER_WORD, 1), MI_CAMERA_ERROR);

    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    ASSERT_EQ(open_plugins(cams, &n, kMinimal), MI_CAMERA_SUCCESS);
    _mi_camera_t *cam = cams[0];
    // The address of a local serves as the test value because it needs the full width of a pointer
    // on a 64-bit system.
    intptr_t pointer = reinterpret_cast<intptr_t>(&cams[1]);
    EXPECT_EQ(_SetContext(cam, DLL_CTX_USER_WORD, pointer), MI_CAMERA_SUCCESS);
    EXPECT_EQ(_GetContext(cam, DLL_CTX_USER_WORD, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, pointer) << "the context word keeps a whole pointer";

    std::string text(300, 't');
    EXPECT_EQ(_SetContext(cam, DLL_CTX_DRIVER_TEXT, reinterpret_cast<intptr_t>(text.c_str())), MI_CAMERA_SUCCESS);
    char out[DLL_PATH_SIZE];
    // For the text item the value pointer is really a character buffer, and the caller must
    // provide DLL_PATH_SIZE bytes. The 300 letters set before come back as DLL_PATH_SIZE - 1
    // letters and an end mark.
    EXPECT_EQ(_GetContext(cam, DLL_CTX_DRIVER_TEXT, reinterpret_cast<intptr_t *>(out)), MI_CAMERA_SUCCESS);
    EXPECT_EQ(std::string(out), std::string(DLL_PATH_SIZE - 1, 't'));

    EXPECT_EQ(_SetContext(cam, DLL_CTX_BITS_PER_CLOCK, 10), MI_CAMERA_SUCCESS);
    EXPECT_EQ(_GetContext(cam, DLL_CTX_BITS_PER_CLOCK, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 10);
    // An item number that is not known is refused in both directions.
    EXPECT_EQ(_SetContext(cam, 7, 0), MI_CAMERA_ERROR);
    EXPECT_EQ(_GetContext(cam, 7, &v), MI_CAMERA_ERROR);
    DLL_Transport_CloseCameras(n, cams);
}

TEST(PluginTransport, FrameSizeKeepsZerosAndRefusesHugeFrames)
{
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    _mi_camera_t *cam = camera_with_sensor(cams, &n);
    ASSERT_NE(cam, nullptr);
    // Two clocks of 8 bits make two bytes a pixel: 640 * 480 * 2 = 614400.
    int size = _UpdateFrameSize(cam, 640, 480, 8, 2);
    EXPECT_EQ(size, 640 * 480 * 2);
    EXPECT_EQ(_UpdateFrameSize(cam, 0, 0, 0, 0), size) << "zero keeps each value";
    // 70000 * 70000 is 4900000000, more than 32 bits hold. Cut to 32 bits it would be 605032704, a
    // believable size for a buffer far too small, so the answer must be 0.
    EXPECT_EQ(_UpdateFrameSize(cam, 70000, 70000, 0, 0), 0);
    EXPECT_EQ(cam->sensor->width, 640u) << "a refused frame changes nothing";
    EXPECT_EQ(cam->sensor->buffer_size, static_cast<mi_u32>(size));
    DLL_Transport_CloseCameras(n, cams);
}

// The main thread gives the library's camera a new frame while the register
// writer's after-write hook reads the sensor's size into the record.
TEST(PluginTransport, FrameSizeMeetsTheWriterThreadsHook)
{
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    _mi_camera_t *cam = camera_with_sensor(cams, &n);
    ASSERT_NE(cam, nullptr);
    _mi_sensorControl_t record;
    misc_initSensorControl(cam, &record);
    _mi_reg_data_t written{};
    snprintf(written.unique_desc, sizeof written.unique_desc, "READ_MODE");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            misc_regControl(&record, &written, 0, static_cast<mi_u32>(i), 0xFFFF, 0);
        done = true;
    });
    int failed = 0, sizes = 0;
    // The body runs before `done` is looked at, so at least one size is set even if the writer has
    // finished first. Odd rounds set 320 x 240 and even rounds 640 x 480.
    do {
        const bool small = ++sizes % 2;
        failed += mi_updateFrameSize(cam, small ? 320 : 640, small ? 240 : 480, 8, 2) != MI_CAMERA_SUCCESS;
    } while (!done);
    writer.join();
    EXPECT_EQ(failed, 0) << "of " << sizes << " sizes";
    // Which size the hook saw last depends on timing, so either width is right; any other would be
    // a torn or stale value. The record is read only after the join.
    EXPECT_TRUE(record.stream_width[0] == 320 || record.stream_width[0] == 640) << record.stream_width[0];
    // The parity of the count tells the last size set: after 5 rounds it is 320 x 240, and the
    // buffer size must belong to that same pair.
    EXPECT_EQ(cam->sensor->width, sizes % 2 ? 320u : 640u);
    EXPECT_EQ(cam->sensor->buffer_size, cam->sensor->width * cam->sensor->height * 2);
    misc_destroySensorControl(&record);
    DLL_Transport_CloseCameras(n, cams);
}

TEST(PluginTransport, ProbeRowReachesLibraries)
{
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    ASSERT_EQ(mi_OpenCameras2(cams, &n, nullptr, MI_TRANSPORT_PLUGIN, kMinimal), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(_registry_camera_count(), 2);
    // The probe keeps its cameras in the registry, so closing takes no array, and the library must
    // be gone afterwards just as after a direct close.
    mi_CloseCameras();
    EXPECT_FALSE(loaded(kMinimal));
}

} // namespace

namespace {

struct UnusableCase {
    const char *name;
    const char *library; // copied in as "unusable.so"; null: a text file
    const char *told;    // what the problem says after the library's path
};

// Without this GoogleTest would print the bytes of the struct, which are pointers and say nothing
// about the case.
void PrintTo(const UnusableCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnusableLibrary : public ::testing::TestWithParam<UnusableCase> {};

} // namespace

// The libraries beside it still give their cameras; the unusable one is
// named with what is wrong with it.
TEST_P(UnusableLibrary, IsNamedWhileTheOthersAreOpened)
{
    const UnusableCase &c = GetParam();
    TempFolder folder;
    const std::string unusable = folder.path() + "/unusable.so";
    if (c.library)
        std::filesystem::copy_file(c.library, unusable);
    else
        folder.write("unusable.so", "not a library\n");
    std::filesystem::copy_file(kMinimal, folder.path() + "/camera.so");
    // Problems noted by earlier tests must not count towards the single one expected below.
    mi_clearReason();
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    ASSERT_EQ(open_plugins(cams, &n, folder.path().c_str()), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 2);
    DLL_Transport_CloseCameras(n, cams);
    ASSERT_EQ(mi_problemCount(), 1);
    const std::string told = mi_problem(0);
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test. The rest of the message may be the loader's own text, which differs between systems.
    EXPECT_EQ(told.rfind("the plug-in \"" + unusable + "\" " + c.told, 0), 0u) << told;
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Libraries, UnusableLibrary,
    ::testing::Values(UnusableCase{"NotALibrary", nullptr, "cannot be loaded: "},
                      UnusableCase{"WithoutStopEntry", kNoStop, "cannot be used: it has no StopTransportDLL"}),
    [](const ::testing::TestParamInfo<UnusableCase> &info) { return std::string(info.param.name); });
