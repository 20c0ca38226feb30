// DATATYPE on the description's registers and bitfields, and SAVE_IMAGE
// with a scripted grab: numbered files, the debug grab, the grab results
// that stop or are tolerated, and the stop request given back on every way
// out.
#include "preset_fixture.h"

#include "datatype_spellings.h"
#include "image_fixtures.h"
#include "temp_folder.h"

#include "camera/apbase.h"
#include "camera/value_text.h"
#include "colorpipe/image_writers.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Each test starts from the nv1040_cond description, which supplies the SEQ_CMD and MODE records
// and MODE's FIELD. The tests look at those records in the camera directly, since DATATYPE changes
// how a value is typed and limited.
class IniDataType : public PresetTest {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1040_cond.sdat");
    }
};

TEST_F(IniDataType, SetsTheTypeAndRangeOfARegisterOrBitfield)
{
    // The two lines cover both forms: register and type, then register, bitfield and type. The
    // second also has the keyword in lower case and spaces around its numbers, and must still give
    // 1 and 2.
    EXPECT_EQ(run("[Main]\nDATATYPE=SEQ_CMD,signed,RANGE=-4:100\nDATATYPE=MODE,FIELD,unsigned,range= 1 : 2\n"),
              MI_INI_SUCCESS);
    EXPECT_TRUE(messages.empty());
    // The pointer is used again after the second run, so the test relies on DATATYPE editing the
    // record in place.
    _mi_reg_data_t *seq = mi_FindRegister(cam, "SEQ_CMD");
    EXPECT_EQ(seq->datatype, static_cast<mi_u32>(FormatFromName("signed")));
    // The expected limit comes from the same conversion with the signed type and a 16-bit mask,
    // because a negative limit is stored in its converted form.
    EXPECT_EQ(seq->minimum, FormatStr2Int(FormatFromName("signed"), "-4", 0xFFFF));
    EXPECT_EQ(seq->maximum, 100u);
    mi_bitfield_t *field = mi_FindBitfield(cam, "MODE", "FIELD");
    EXPECT_EQ(field->datatype, static_cast<mi_u32>(FormatFromName("unsigned")));
    EXPECT_EQ(field->minimum, 1u);
    EXPECT_EQ(field->maximum, 2u);

    // A line without RANGE does not keep the earlier limits: -4:100 goes back to 0:0 along with
    // the change of type.
    EXPECT_EQ(run("[Main]\nDATATYPE=SEQ_CMD,hex\n"), MI_INI_SUCCESS);
    EXPECT_EQ(seq->datatype, static_cast<mi_u32>(FormatFromName("hex")));
    EXPECT_EQ(seq->minimum, 0u);
    EXPECT_EQ(seq->maximum, 0u);
}

TEST_F(IniDataType, FixedPointTypeNamesInAnyCase)
{
    _mi_reg_data_t *seq = mi_FindRegister(cam, "SEQ_CMD");
    mi_bitfield_t *field = mi_FindBitfield(cam, "MODE", "FIELD");
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(field, nullptr);
    // Moves the mask down to bit 0, as a bitfield's limits count in the field's own units: a mask
    // of 0x00F0 would become 0xF. The mask must not be 0, for which __builtin_ctz has no defined
    // result.
    unsigned fieldMask = field->mask >> __builtin_ctz(field->mask);
    for (const DataTypeSpelling &spelling : FixedPointSpellings()) {
        SCOPED_TRACE(spelling.name);
        // The limits 0.5 and 7.5 have fractions, so a type name taken for an integer type would
        // show in the limits as well as in the type. Register and bitfield take separate paths in
        // the line, so both are run for each spelling.
        EXPECT_EQ(run("[Main]\nDATATYPE=SEQ_CMD," + spelling.name + ",RANGE=0.5:7.5\nDATATYPE=MODE,FIELD," +
                      spelling.name + ",RANGE=0.5:7.5\n"),
                  MI_INI_SUCCESS);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(seq->datatype, static_cast<mi_u32>(spelling.type));
        EXPECT_EQ(seq->minimum, FormatStr2Int(spelling.type, "0.5", seq->mask));
        EXPECT_EQ(seq->maximum, FormatStr2Int(spelling.type, "7.5", seq->mask));
        EXPECT_EQ(field->datatype, static_cast<mi_u32>(spelling.type));
        EXPECT_EQ(field->minimum, FormatStr2Int(spelling.type, "0.5", fieldMask));
        EXPECT_EQ(field->maximum, FormatStr2Int(spelling.type, "7.5", fieldMask));
    }
}

TEST_F(IniDataType, UnknownNamesChangeNothing)
{
    _mi_reg_data_t *mode = mi_FindRegister(cam, "MODE");
    mi_u32 before = mode->datatype;
    // Four lines, two messages: an unknown register and an unknown bitfield are passed over
    // silently, while an unknown type and a missing type are reported. The section still succeeds.
    EXPECT_EQ(run("[Main]\nDATATYPE=NOPE,hex\nDATATYPE=MODE,NOPE,signed\nDATATYPE=MODE,bogus\nDATATYPE=MODE\n"),
              MI_INI_SUCCESS);
    EXPECT_EQ(mode->datatype, before);
    ASSERT_EQ(messages.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the rest of the message free.
    EXPECT_EQ(messages[0].rfind("Bad DATATYPE line:\n\nDATATYPE=MODE,bogus\n\nData type bogus is not recognized", 0),
              0u);
    EXPECT_EQ(messages[1].rfind("Bad DATATYPE line; need <register-name>,<data-type>:\n\nDATATYPE=MODE", 0), 0u);
}

std::vector<int> g_results; // the answers of the next grabs, the last repeated
// Counts the calls and also picks the next entry of g_results, so setting it to 0 restarts the
// script.
int g_grabs = 0;
// Stays true only while each grab is handed an all-zero buffer; one dirty buffer turns it false
// until the next SetUp.
bool g_zeroed = true;
mi_u32 g_frameBytes = 0;

// Stands in for the camera's grab. It has no host argument to reach the fixture through, so the
// script and its records are globals.
int scripted_grab(_mi_camera_t *, unsigned char *buffer, mi_u32 size)
{
    // Must come before the fill below, which would overwrite what is being checked.
    g_zeroed = g_zeroed && std::all_of(buffer, buffer + size, [](unsigned char b) { return b == 0; });
    for (mi_u32 i = 0; i < size; ++i)
        buffer[i] = static_cast<unsigned char>(i * 7 + 1);
    // The index stops at the last entry, so one entry answers all grabs. The empty case is split
    // off because size() - 1 would wrap round to a huge index.
    int r = g_results.empty() ? 0 : g_results[std::min<size_t>(g_grabs, g_results.size() - 1)];
    ++g_grabs;
    return r;
}

int frame_data(_mi_camera_t *, _mi_frame_data_t *data)
{
    // SAVE_IMAGE takes the number of bytes to write from this entry, as the file sizes in the byte
    // count test show.
    data->data[404] = g_frameBytes;
    return MI_CAMERA_SUCCESS;
}

// Replaces the camera's grab and the host's callbacks, so that a test can set the grab results and
// see the play requests and the files that follow. The static callbacks find the fixture again
// through the host pointer.
class IniSaveImage : public PresetTest {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1040_cond.sdat");
        cam->sensor->buffer_size = kBytes;
        cam->grabFrame = scripted_grab;
        state.SetPlayState = OnPlay;
        state.GetSaveDir = OnSaveDir;
        // Made after the callbacks are set, so the interpreter is constructed from a state that
        // already holds them.
        ini = std::make_unique<CIniFile>(&state);
        saveDir = folder.path() + "/shots";
        // These globals outlive a test; without the reset, the results and counts of one test
        // would carry into the next.
        g_results.clear();
        g_grabs = 0;
        g_zeroed = true;
        g_frameBytes = 0;
    }
    static int OnPlay(void *host, int request, int push)
    {
        // Packs both arguments into one number: request 2 with push 1 is kept as 21, with push 0
        // as 20. A list of 21, 20 therefore means one stop request made and then given back, in
        // that order.
        static_cast<IniSaveImage *>(self(host))->plays.push_back(request * 10 + push);
        return 0;
    }
    static int OnSaveDir(void *host, char *buffer, int size)
    {
        snprintf(buffer, static_cast<size_t>(size), "%s", static_cast<IniSaveImage *>(self(host))->saveDir.c_str());
        return 0;
    }
    static std::string contents(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> saved() const
    {
        std::vector<std::string> names;
        // The folder need not exist when nothing was saved, and iterating over a missing folder
        // throws.
        if (fs::exists(saveDir))
            for (const auto &e : fs::directory_iterator(saveDir))
                names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare whole lists and take the
        // last name.
        std::sort(names.begin(), names.end());
        return names;
    }
    static constexpr mi_u32 kBytes = 64 * 48 * 2;
    std::string saveDir;
    std::vector<int> plays;
};

TEST_F(IniSaveImage, TwoNamesShareOneNumberAndHoldTheSameFrame)
{
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=shot.raw, shot.txt\n"), MI_INI_SUCCESS);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(saved(), (std::vector<std::string>{"shot0000.raw", "shot0000.txt"}));
    std::string raw = contents(saveDir + "/shot0000.raw");
    EXPECT_EQ(raw.size(), kBytes);
    // The .txt name selects the tab-separated table of the same frame.
    EXPECT_NE(contents(saveDir + "/shot0000.txt").find("[CSV_FOOTERS]\nWidth = "), std::string::npos);
    // One stop and one grab serve both files; the stream is not stopped again for the second name.
    EXPECT_EQ(plays, (std::vector<int>{21, 20}));
    EXPECT_EQ(g_grabs, 1);

    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=shot.raw\n"), MI_INI_SUCCESS);
    // The new number sorts last because 0001 differs from 0000 before the extension is reached.
    EXPECT_EQ(saved().back(), "shot0001.raw");
}

TEST_F(IniSaveImage, DebugAloneGrabsOnceIntoAZeroedBufferAndWritesNothing)
{
    // The debug grab tolerates this failure: the run succeeds, no message is shown, and the stop
    // request is still given back.
    g_results = {MI_GRAB_FRAME_ERROR};
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=Debug\n"), MI_INI_SUCCESS);
    EXPECT_EQ(g_grabs, 1);
    EXPECT_TRUE(g_zeroed);
    EXPECT_TRUE(saved().empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(plays, (std::vector<int>{21, 20}));
}

TEST_F(IniSaveImage, NoDataStopsTheGrabsAtOnce)
{
    g_results = {MI_GRAB_FRAME_ERROR};
    // The answer given to the message decides how the run goes on: with 2 the section ends in
    // MI_INI_LOAD_ERROR, whereas the short-frame test leaves the answer alone and its section
    // succeeds.
    answer = 2;
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=shot.raw\n"), MI_INI_LOAD_ERROR);
    EXPECT_EQ(g_grabs, 1);
    EXPECT_EQ(ini->m_nLastResult, MI_GRAB_FRAME_ERROR);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Failed to capture an image in SAVE_IMAGE command\n (no data from device)\n\n"
                                "SAVE_IMAGE=shot.raw",
                                0),
              0u);
    EXPECT_TRUE(saved().empty());
    EXPECT_EQ(plays, (std::vector<int>{21, 20}));
}

TEST_F(IniSaveImage, ShortFramesAreTriedFiveTimesButKeptForJpegStreams)
{
    // The single entry is repeated, so all five tries come up short and one message follows the
    // last.
    g_results = {MI_NOT_ENOUGH_DATA_ERROR};
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=shot.raw\n"), MI_INI_SUCCESS);
    EXPECT_EQ(g_grabs, 5);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(" (not enough data for expected image size)\n\n"), std::string::npos);
    EXPECT_TRUE(saved().empty());

    g_grabs = 0;
    // The grab still reports too little data, but for a JPEG camera the first frame is accepted.
    // The number is 0000 because the failed run left no file behind.
    cam->sensor->image_type = MI_JPEG;
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=shot.jpg\n"), MI_INI_SUCCESS);
    EXPECT_EQ(g_grabs, 1);
    EXPECT_EQ(saved(), (std::vector<std::string>{"shot0000.jpg"}));
}

TEST_F(IniSaveImage, ByteCountFromTheFrameDataNeverPassesTheBuffer)
{
    cam->getFrameData = frame_data;
    g_frameBytes = 100;
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=small.raw\n"), MI_INI_SUCCESS);
    EXPECT_EQ(fs::file_size(saveDir + "/small0000.raw"), 100u);
    // The reported count is 24576 bytes against a buffer of 6144; writing it unchecked would read
    // past the buffer's end.
    g_frameBytes = kBytes * 4;
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=big.raw\n"), MI_INI_SUCCESS);
    EXPECT_EQ(fs::file_size(saveDir + "/big0000.raw"), kBytes);
}

TEST_F(IniSaveImage, FileThatCannotBeCreatedIsReportedAndStreamingGivenBack)
{
    // The save directory is an ordinary file here, so the grab succeeds and the failure comes only
    // when a file is to be created beneath it.
    saveDir = folder.write("not_a_folder", "x");
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=shot.raw\n"), MI_INI_SUCCESS);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Failed to capture an image in SAVE_IMAGE command\n (couldn't create file)\n\n", 0),
              0u);
    EXPECT_EQ(plays, (std::vector<int>{21, 20}));
}

struct RefusedName {
    const char *value; // of the SAVE_IMAGE line
    const char *name;  // the one refused
};

// GoogleTest calls this to print the parameter, so a failing case shows its SAVE_IMAGE value.
void PrintTo(const RefusedName &c, std::ostream *os)
{
    *os << c.value;
}

class IniSaveImageRefused : public IniSaveImage, public ::testing::WithParamInterface<RefusedName> {};

// The raw frame under an image format's name would be no such file: the
// line is refused before the stream stops, and none of its files is made.
TEST_P(IniSaveImageRefused, ImageFormatItDoesNotWriteIsRefusedWithTheFormatsItWrites)
{
    const std::string line = std::string("SAVE_IMAGE=") + GetParam().value;
    EXPECT_EQ(run("[Main]\n" + line + "\n"), MI_INI_SUCCESS);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(std::string("SAVE_IMAGE cannot write ") + GetParam().name +
                                    ": the formats it writes are RAW, TXT, TAB, ITX, CCR, DXR, PNG and DNG.\n\n" +
                                    line + "\n",
                                0),
              0u)
        << messages[0];
    EXPECT_TRUE(saved().empty());
    EXPECT_EQ(g_grabs, 0);
    EXPECT_TRUE(plays.empty());
}

// The names vary in letter case, quoting and place in the list, and the message must repeat the
// refused one exactly as typed. With shot.raw, shot.bmp, shot.png only the middle name is
// reported.
INSTANTIATE_TEST_SUITE_P(Names, IniSaveImageRefused,
                         ::testing::Values(RefusedName{"shot.bmp", "shot.bmp"}, RefusedName{"shot.JPG", "shot.JPG"},
                                           RefusedName{"shot.jpeg", "shot.jpeg"}, RefusedName{"shot.tif", "shot.tif"},
                                           RefusedName{"\"a b.Tiff\"", "\"a b.Tiff\""},
                                           RefusedName{"shot.raw, shot.bmp, shot.png", "shot.bmp"},
                                           RefusedName{"shot.gif", "shot.gif"}, RefusedName{"shot.WebP", "shot.WebP"},
                                           RefusedName{"shot.raw, shot.jfif", "shot.jfif"},
                                           RefusedName{"shot.pgm", "shot.pgm"}, RefusedName{"shot.heic", "shot.heic"}));

// An extension that is not a known image format is no error: each file gets the frame's bytes
// unchanged.
TEST_F(IniSaveImage, OtherUnknownNamesKeepTheRawFrame)
{
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=shot.dat, shot.frame\n"), MI_INI_SUCCESS);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(saved(), (std::vector<std::string>{"shot0000.dat", "shot0000.frame"}));
    EXPECT_EQ(contents(saveDir + "/shot0000.frame").size(), kBytes);
    EXPECT_EQ(contents(saveDir + "/shot0000.frame"), contents(saveDir + "/shot0000.dat"));
}

TEST_F(IniSaveImage, WithoutAFrameBufferNothingIsGrabbed)
{
    // The missing buffer is found before the stream is stopped, so there is no stop request to
    // give back and the play list stays empty.
    cam->sensor->buffer_size = 0;
    EXPECT_EQ(run("[Main]\nSAVE_IMAGE=shot.raw\n"), MI_INI_SUCCESS);
    EXPECT_EQ(g_grabs, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Couldn't allocate memory for SAVE_IMAGE:\n\nSAVE_IMAGE=shot.raw", 0), 0u);
    EXPECT_TRUE(plays.empty());
}

// The image-file camera plays the demo image: the saved file holds the
// frame the camera grabs.
TEST(IniSaveImageFile, FrameOfTheImageFileCameraIsWrittenBesideThePreset)
{
    const std::string image = std::string(VISTREL_DEMO_DATA) + "/images/demo_bayer.raw";
    ASSERT_EQ(CApBase::DeviceProbe(image.c_str()), 0);
    {
        // The inner scope closes the camera before Cleanup runs. The interpreter is declared after
        // the camera whose state it points to, so it is destroyed first.
        CApBase ap(0);
        ASSERT_NE(ap.m_pSensorState, nullptr);
        TempFolder folder;
        CIniFile ini(ap.m_pSensorState);
        ini.SetFileName(folder.write("p.ini", "[Main]\nSAVE_IMAGE=shot.raw\n").c_str());
        ASSERT_EQ(mi_startTransport(ap.m_pCamera), MI_CAMERA_SUCCESS);
        EXPECT_EQ(ini.LoadSection("Main", 0), MI_INI_SUCCESS);
        EXPECT_EQ(ini.m_nLastResult, MI_CAMERA_SUCCESS);
        std::vector<unsigned char> frame(ap.m_pCamera->sensor->buffer_size);
        // A second grab serves as the reference, which works because the image file gives the same
        // frame each time.
        ASSERT_EQ(mi_grabFrame(ap.m_pCamera, frame.data(), static_cast<mi_u32>(frame.size())), MI_CAMERA_SUCCESS);
        std::ifstream in(folder.path() + "/shot0000.raw", std::ios::binary);
        std::string saved(std::istreambuf_iterator<char>(in), {});
        // An empty file would equal an empty prefix of the frame and pass the comparison below.
        ASSERT_FALSE(saved.empty());
        ASSERT_LE(saved.size(), frame.size());
        EXPECT_EQ(saved, std::string(frame.begin(), frame.begin() + static_cast<long>(saved.size())));
        mi_stopTransport(ap.m_pCamera);
    }
    CApBase::Cleanup();
}

std::vector<std::string> g_fileMessages;
int file_message(void *, const char *text, unsigned)
{
    g_fileMessages.emplace_back(text);
    return 1;
}

// A preset line run on the image file opened as a camera, in a folder of
// its own; the messages it gave are in g_fileMessages.
class IniSaveImageOnFile : public ::testing::Test {
  protected:
    // Opens the image as camera 0, runs one line and closes everything again, so a test can call
    // it repeatedly. Messages are cleared at the start and so belong to the latest call alone.
    void run(const std::string &image, const std::string &line)
    {
        g_fileMessages.clear();
        ASSERT_EQ(CApBase::DeviceProbe(image.c_str()), 0);
        {
            CApBase ap(0);
            ASSERT_NE(ap.m_pSensorState, nullptr);
            ap.m_pSensorState->ErrorMessage = file_message;
            CIniFile ini(ap.m_pSensorState);
            ini.SetFileName(folder.write("p.ini", "[Main]\n" + line + "\n").c_str());
            ASSERT_EQ(mi_startTransport(ap.m_pCamera), MI_CAMERA_SUCCESS);
            EXPECT_EQ(ini.LoadSection("Main", 0), MI_INI_SUCCESS);
            mi_stopTransport(ap.m_pCamera);
            // Unhooked before the camera is closed, so closing it adds nothing to the messages a
            // test counts.
            ap.m_pSensorState->ErrorMessage = nullptr;
        }
        CApBase::Cleanup();
    }
    std::string file(const std::string &name) const
    {
        // A missing file reads as an empty string, which then fails the caller's comparison.
        std::ifstream in(folder.path() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempFolder folder;
};

class IniSaveImagePng : public IniSaveImageOnFile, public ::testing::WithParamInterface<bool> {};

// A PNG camera delivers its frames encoded, in fewer bytes than their
// samples: the files hold the samples the view decodes (a colour PNG's
// blue, green and red), and its ITX opens again as them.
TEST_P(IniSaveImagePng, FilesHoldTheSamplesTheFrameDecodesTo)
{
    const bool colour = GetParam();
    const int w = 40, h = 30, channels = colour ? 3 : 1;
    std::vector<unsigned char> rgb;
    // A smooth gradient compresses well, and the step of 60 between channels makes swapped colours
    // visible. Sums above 255 wrap: x 39, y 29, channel 2 gives 266, stored as 10.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                rgb.push_back(static_cast<unsigned char>(x * 3 + y + 60 * c));
    const std::string png = folder.path() + "/picture.png";
    ASSERT_EQ(write_png(png.c_str(), rgb.data(), w, h, 8, colour, 0), 0);
    // Confirms what the test depends on: the encoded file is shorter than 1200 bytes, so output
    // cut to the encoded length could not hold all the samples.
    ASSERT_LT(fs::file_size(png), static_cast<uintmax_t>(w * h));
    run(png, "SAVE_IMAGE=shot.raw, shot.itx, shot.txt");
    EXPECT_TRUE(g_fileMessages.empty()) << g_fileMessages.front();
    std::string expected;
    // Turns each RGB pixel into blue, green, red and a zero byte: the first pixel, 0, 60, 120,
    // becomes 120, 60, 0, 0. A grey pixel stays one byte.
    for (size_t i = 0; i < rgb.size(); i += channels) {
        for (int c = channels - 1; c >= 0; --c)
            expected += static_cast<char>(rgb[i + c]);
        if (colour)
            expected += '\0';
    }
    // Compared inside EXPECT_TRUE so that a failure prints the short text and not thousands of raw
    // bytes.
    EXPECT_TRUE(file("shot0000.raw") == expected) << "the RAW file does not hold the decoded frame";
    // Drops earlier reasons, so that the one printed on failure belongs to opening the ITX file.
    mi_clearReason();
    ImageCamera itx(folder.path() + "/shot0000.itx");
    ASSERT_NE(itx.cam, nullptr) << mi_firstReason();
    EXPECT_EQ(itx.sensor()->image_type, static_cast<mi_u32>(colour ? MI_RGB32 : MI_BAYER_8));
    std::vector<uint8_t> out;
    ASSERT_EQ(itx.grab(out), 0);
    for (size_t i = 0; i < expected.size(); ++i) {
        // The fourth byte of a colour pixel is filler and is not compared; each grey byte is.
        if (!colour || i % 4 != 3) {
            ASSERT_EQ(out[i], static_cast<uint8_t>(expected[i])) << "byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IniSaveImagePng, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Colour" : "Grey"; });

// A camera's JPEG stream is written as it came, under a JPEG name too, and
// an image format it cannot be written as is refused naming those it can.
TEST_F(IniSaveImageOnFile, AJpegCameraWritesItsStreamAndNamesJpgAmongItsFormats)
{
    const std::string jpeg = folder.write("picture.jpg", make_jpeg(64, 48));
    run(jpeg, "SAVE_IMAGE=shot.raw, shot.jpg, shot.itx");
    EXPECT_TRUE(g_fileMessages.empty()) << g_fileMessages.front();
    // The picture is made anew for the comparison, which relies on make_jpeg giving the same bytes
    // for the same size.
    EXPECT_EQ(file("shot0000.jpg"), make_jpeg(64, 48));
    EXPECT_EQ(file("shot0000.raw"), make_jpeg(64, 48));
    EXPECT_EQ(file("shot0000.itx").rfind("ITX[ITX]\n", 0), 0u);
    // For this camera the message lists fewer formats: CCR, DXR, PNG and DNG are gone and JPG is
    // added.
    run(jpeg, "SAVE_IMAGE=shot.gif");
    ASSERT_EQ(g_fileMessages.size(), 1u);
    EXPECT_EQ(g_fileMessages[0].rfind("SAVE_IMAGE cannot write shot.gif: the formats it writes are RAW, TXT, TAB, ITX "
                                      "and JPG.\n\n",
                                      0),
              0u)
        << g_fileMessages[0];
}

} // namespace
