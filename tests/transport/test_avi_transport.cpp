// The AVI-file transport checks its path and builds a camera for it, but
// has no frame reader: it never yields a camera.
#include "temp_folder.h"

#include "transport/avi/avi_transport.h"
#include "transport/imagefile/file_camera.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

namespace {

// One path to open and the result expected for it.
struct AviCase {
    const char *name;
    // A function rather than a string, because the temporary folder exists only once the test
    // runs. Lambdas without captures convert to this pointer.
    std::string (*path)(const TempFolder &dir);
    int rc;
};

// GoogleTest finds this by argument lookup and shows the case's name in place of its raw bytes.
void PrintTo(const AviCase &c, std::ostream *os)
{
    *os << c.name;
}

class AviTransport : public ::testing::TestWithParam<AviCase> {
  protected:
    TempFolder dir;
};

TEST_P(AviTransport, NeverYieldsACamera)
{
    _mi_camera_t *made[1] = {nullptr};
    // Starts away from zero, so the check below proves that the call itself sets the count to 0.
    int count = 7;
    EXPECT_EQ(AVI_Transport_OpenCameras(made, &count, GetParam().path(dir).c_str(), "device"), GetParam().rc);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(made[0], nullptr);
}

// Only the empty path answers 0; the others answer 1, whether or not the file exists.
INSTANTIATE_TEST_SUITE_P(
    Paths, AviTransport,
    ::testing::Values(AviCase{"EmptyPath", [](const TempFolder &) { return std::string(); }, 0},
                      AviCase{"ExistingAvi", [](const TempFolder &d) { return d.write("clip.avi", "RIFF....AVI "); },
                              1},
                      AviCase{"ExistingWithoutDot", [](const TempFolder &d) { return d.write("clip", "RIFF"); }, 1},
                      AviCase{"Missing", [](const TempFolder &d) { return d.path() + "/gone.avi"; }, 1},
                      AviCase{"Folder", [](const TempFolder &d) { return d.path(); }, 1},
                      AviCase{"BackslashPath",
                              [](const TempFolder &d) {
                                  // The file is created with a forward slash, then asked for with
                                  // a backslash before its name.
                                  std::filesystem::create_directory(d.path() + "/sub");
                                  d.write("sub/clip.avi", "RIFF");
                                  return d.path() + "/sub\\clip.avi";
                              },
                              1},
                      AviCase{"OverLongPath",
                              [](const TempFolder &d) { return d.path() + "/" + std::string(300, 'v') + ".avi"; }, 1}),
    [](const ::testing::TestParamInfo<AviCase> &info) { return info.param.name; });

TEST(AviTransportClose, FreesEveryRecordAndSkipsEmptyEntries)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "only AddressSanitizer shows whether a record was freed";
#else
    static const file_camera_identity_t identity = {"AVI File", "AVI", MI_TRANSPORT_AVI_FILE};
    _mi_camera_t *cam = file_camera_new("clip.avi", identity, 16);
    ASSERT_NE(cam, nullptr);
    // The nulls on both sides show that an empty entry neither stops the loop nor is dereferenced.
    _mi_camera_t *list[3] = {nullptr, cam, nullptr};
    AVI_Transport_CloseCameras(3, list);
    // AddressSanitizer poisons freed memory, so a poisoned address shows that the record was
    // released.
    EXPECT_TRUE(__asan_address_is_poisoned(cam));
    // A count of zero must leave the null list untouched.
    AVI_Transport_CloseCameras(0, nullptr);
#endif
}

} // namespace
