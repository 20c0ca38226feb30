// Writes the seed corpora of the harnesses: the descriptions, board files and
// demo image of tests/data/ and data/ (with the selector bytes each harness
// reads first), and small images made by the fixture builders.
//   fuzz_seeds <corpus folder> <tests/data folder> <data folder>
#include "image_fixtures.h"
#include "devicelib/mi_lossless_jpeg.h"
#include "simboard/sim_eeprom.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string read(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void seed(const fs::path &corpus, const std::string &harness, const std::string &name, const std::string &bytes)
{
    fs::create_directories(corpus / harness);
    std::ofstream(corpus / harness / name, std::ios::binary) << bytes;
}

// Every file of the folder (and its sub-folders) with the extension.
std::vector<fs::path> files(const fs::path &folder, const std::string &extension)
{
    std::vector<fs::path> out;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
            out.push_back(entry.path());
    return out;
}

void text_seeds(const fs::path &corpus, const fs::path &tests, const fs::path &demo)
{
    for (const fs::path &folder : {tests, demo})
        for (const fs::path &p : files(folder, ".sdat")) {
            seed(corpus, "fuzz_sdat", p.filename(), read(p));
            seed(corpus, "fuzz_ini", p.filename(), "\x80" + read(p));
        }
    for (const fs::path &folder : {tests, demo})
        for (const fs::path &p : files(folder, ".xsdat"))
            seed(corpus, "fuzz_sdat", p.filename(), read(p));
    for (const fs::path &p : files(tests, ".sdat"))
        seed(corpus, "fuzz_farsensor", p.filename(), "\x00"s + read(p));
    for (const fs::path &p : files(tests / "boards", ""))
        seed(corpus, "fuzz_board", p.filename(), (p.extension() == ".cfg" ? "\x00"s : "\x01"s) + read(p));
    seed(corpus, "fuzz_ini", "two_sections", "\x80[A]\nx = 1\n[B]\ny=2\n");
    seed(corpus, "fuzz_ini", "tiny_buffer", "\x08[A]\nabc=1\nde=22\n[]\n[C]\n");
}

// A 4 x 2 DNG of 12-bit samples in one strip, as the program saves one
// (lossless) or as other writers may (the samples as they are): a CFA frame
// with its 2 x 2 pattern, its DNG version and its white level.
std::string make_dng(bool lossless)
{
    const std::vector<uint16_t> samples = {0, 1000, 2000, 3000, 4095, 3000, 2000, 1000};
    std::string strip;
    for (uint16_t v : samples)
        put_le16(strip, v);
    if (lossless) {
        std::vector<unsigned char> jpeg = ljpeg_encode(4, 2, 2, 16, [&samples](uint32_t row, uint16_t *line) {
            std::copy_n(samples.begin() + 4 * row, 4, line);
        });
        strip.assign(jpeg.begin(), jpeg.end());
    }
    const uint32_t entries = 14, stripAt = 8 + 2 + entries * 12 + 4;
    std::string out = "II";
    put_le16(out, 42);
    put_le32(out, 8);
    put_le16(out, entries);
    auto entry = [&out](uint32_t tag, uint32_t type, uint32_t count, const std::string &inline4) {
        put_le16(out, tag);
        put_le16(out, type);
        put_le32(out, count);
        out += inline4 + std::string(4 - inline4.size(), '\0');
    };
    auto u16 = [](uint32_t v) { std::string s; put_le16(s, v); return s; };
    auto u32 = [](uint32_t v) { std::string s; put_le32(s, v); return s; };
    entry(254, 4, 1, u32(0));
    entry(256, 4, 1, u32(4));
    entry(257, 4, 1, u32(2));
    entry(258, 3, 1, u16(16));
    entry(259, 3, 1, u16(lossless ? 7 : 1));
    entry(262, 3, 1, u16(32803));
    entry(273, 4, 1, u32(stripAt));
    entry(277, 3, 1, u16(1));
    entry(278, 4, 1, u32(2));
    entry(279, 4, 1, u32(static_cast<uint32_t>(strip.size())));
    entry(33421, 3, 2, u16(2) + u16(2));
    entry(33422, 1, 4, "\x00\x01\x01\x02"s);
    entry(50706, 1, 4, "\x01\x04\x00\x00"s);
    entry(50717, 4, 1, u32(4095));
    put_le32(out, 0);
    return out + strip;
}

void image_seeds(const fs::path &corpus, const fs::path &demo)
{
    std::string side = read(demo / "images" / "demo_bayer_info.txt");
    std::string raw = read(demo / "images" / "demo_bayer.raw");
    std::string length{static_cast<char>(side.size() & 0xFF), static_cast<char>(side.size() >> 8)};
    seed(corpus, "fuzz_image_raw", "demo", "\x00"s + length + side + raw);
    seed(corpus, "fuzz_image_raw", "no_side_file", "\x01\x00\x00"s + std::string(64, '\x10'));
    seed(corpus, "fuzz_image_text", "csv", "\x00"s + "1,2,3\n4,5,6\n");
    seed(corpus, "fuzz_image_text", "itx", "\x03"s + "ITX[ITX]\n0 0 GRBG float 0 0\nITX[ITX]\n2 2\n1.4 2.6 3.5 -1.2\n");
    BmpSpec rgb;
    rgb.pixels.assign(rgb.width * rgb.height * 3, 0x60);
    seed(corpus, "fuzz_image_bmp", "rgb24", make_bmp(rgb));
    BmpSpec grey;
    grey.bits = 8;
    grey.palette = {0xFF000000, 0xFFFFFFFF};
    grey.pixels = {0, 1, 0, 1, 1, 0, 1, 0};
    seed(corpus, "fuzz_image_bmp", "palette8", make_bmp(grey));
    TiffSpec tiff;
    tiff.strip.assign(8, 0x40);
    seed(corpus, "fuzz_image_tiff", "grey8", make_tiff(tiff));
    seed(corpus, "fuzz_image_dng", "cfa12", make_dng(false));
    seed(corpus, "fuzz_image_dng", "cfa12_lossless", make_dng(true));
    seed(corpus, "fuzz_image_png", "grey8", make_png(4, 2, 0, 8, std::vector<uint8_t>(8, 0x80)));
    seed(corpus, "fuzz_image_jpeg", "grey", make_jpeg(8, 8));
    seed(corpus, "fuzz_jpeg_stream", "grey", make_jpeg(8, 8));
    CcrSpec ccr;
    ccr.samples.assign(8, 100);
    seed(corpus, "fuzz_image_snapshot", "ccr", "\x00"s + make_ccr(ccr));
    DxrSpec dxr;
    dxr.pattern = "Bayer0";
    dxr.samples.assign(8, 100);
    seed(corpus, "fuzz_image_snapshot", "dxr", "\x01"s + make_dxr(dxr));
    seed(corpus, "fuzz_image_avi", "riff", "RIFF\x04\x00\x00\x00"s + "AVI ");
}

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// A 64 x 64-byte spoof frame per encoder family: the stream, filler and a
// trusted status block (SOSI, data length, status, EOSI).
void rebuild_seeds(const fs::path &corpus)
{
    const std::string stream = make_jpeg(8, 8);
    const size_t n = stream.size();
    for (int family = 0; family < 6; ++family) {
        std::string frame = stream;
        frame.resize(64 * 64 - 10, '\xFF');
        frame += bytes({0xFF, 0xBC, int(n >> 24), int((n >> 16) & 0xFF), int((n >> 8) & 0xFF), int(n & 0xFF), 0x00,
                        0x80, 0xFF, 0xBD});
        seed(corpus, "fuzz_jpeg_rebuild", "family" + std::to_string(family), bytes({family, 2 | 8 | 16, 4, 4}) + frame);
    }
}

void usb_seeds(const fs::path &corpus)
{
    // width - 1, height - 1, flags, byte count, time-out; see fuzz_usb_frame.cpp.
    const char *names[] = {"normal", "early", "late", "missing"};
    for (int eof = 0; eof < 4; ++eof)
        seed(corpus, "fuzz_usb_frame", names[eof], bytes({99, 29, eof, 0xFF, 0xFF, 0xFF, 0xFF}));
    seed(corpus, "fuzz_usb_frame", "older_board", bytes({99, 29, 4, 0xFF, 0xFF, 0xFF, 0xFF}));
    seed(corpus, "fuzz_usb_frame", "byte_count", bytes({99, 29, 0, 0x10, 0x00, 0xFF, 0xFF}));
    seed(corpus, "fuzz_usb_frame", "time_out", bytes({99, 29, 0, 0xFF, 0xFF, 0xD0, 0x07}));
    std::string stream = bytes({15, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF}) + std::string(16, '\x55') +
                         bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAB});
    seed(corpus, "fuzz_usb_frame", "stream", stream);
}

void prom_seeds(const fs::path &corpus)
{
    auto as_text = [](const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); };
    std::vector<uint8_t> sets = {3, 0, 8, 0x36, 0, 0, 1, 0x36, 2, 0, 2, 4, 0, 4, 0x8C, 0x10, 0, 0x55};
    seed(corpus, "fuzz_prom", "sets",
         as_text(PromImage()
                     .record(8, PromImage::labelled("D65", sets))
                     .record(12, PromImage::labelled("DEFAULT", sets))
                     .record(13, PromImage::labelled("DEFAULT", {'W', 'B', ' ', 'S', 'p', 'e', 'e', 'd', ',', '3', 0}))
                     .record(17, PromImage::labelled("FW", {0, 0, 0xA0, 0, 1, 2, 3}))
                     .end()));
    seed(corpus, "fuzz_prom", "empty", as_text(PromImage().end()));
}

// The filter harness reads input type, output type, colour-filter kind, row,
// width - 1 (two bytes), height - 1, quadrant mask and settings before the
// frame; see fuzz_filter.cpp.
void filter_seeds(const fs::path &corpus)
{
    std::string frame;
    for (int i = 0; i < 64 * 16; ++i)
        frame += bytes({(i * 37) & 0xFF, (i * 5 >> 8) & 0x0F});
    seed(corpus, "fuzz_filter", "rgbc_quadrants", bytes({13, 0, 3, 0, 63, 0, 15, 0x0F, 0, 0, 4}) + frame);
    seed(corpus, "fuzz_filter", "bayer_pattern", bytes({13, 1, 1, 0, 62, 0, 14, 0x05, 0, 0, 8}) + frame);
    seed(corpus, "fuzz_filter", "bayer_cropped", bytes({13, 0, 1, 2, 63, 0, 15, 0, 0x82, 3, 0, 1, 0, 40, 0, 9, 0}) + frame);
    seed(corpus, "fuzz_filter", "ycbcr", bytes({5, 0, 0, 0, 31, 0, 7, 0, 0}) + frame);
    seed(corpus, "fuzz_filter", "jpeg", bytes({15, 0, 0, 0, 7, 0, 7, 0, 0}) + make_jpeg(8, 8));
}

// Array-part frames for the pipeline's repack; see fuzz_arrayimager.cpp.
void arrayimager_seeds(const fs::path &corpus)
{
    // flags, grid, plane width and height, run, flip, work units, present
    auto head = [](int flags, int grid, int width, int height, int run, int units, int present) {
        return bytes({flags, grid, width & 0xFF, width >> 8, height & 0xFF, height >> 8, run, 0, units & 0xFF,
                      units >> 8, present & 0xFF, present >> 8});
    };
    AiHeaderSpec h;
    h.widths = {4};
    h.heights = {2};
    h.run = 65535; // the header line of a frame that once sized the tiles
    seed(corpus, "fuzz_arrayimager", "header_run_65535", head(2, 0x11, 4, 2, 4, 1, 1) + make_ai_header(h) + std::string(64, '\0'));
    h.run = 4;
    seed(corpus, "fuzz_arrayimager", "header", head(2, 0x11, 4, 2, 4, 1, 1) + make_ai_header(h) + std::string(64, '\0'));
    std::string lines;
    for (int y = 0; y < 4; ++y) {
        lines += bytes({0, y + 1, 0, y + 1, 0, y + 1, 0, y + 1});
        for (int i = 0; i < 32; ++i)
            lines += static_cast<char>(16 * y + i);
    }
    seed(corpus, "fuzz_arrayimager", "normal_8bit", head(1, 0x22, 8, 4, 2, 8, 0x0F) + lines);
    seed(corpus, "fuzz_arrayimager", "dpcm", head(5, 0x22, 8, 4, 2, 8, 0x0F) + lines);
    seed(corpus, "fuzz_arrayimager", "free_running", head(1, 0x22, 8, 4, 2, 8, 0x0F) + "FR\0\0" + lines);
    seed(corpus, "fuzz_arrayimager", "half_interleaved", head(8, 0x11, 16, 8, 1, 4, 1) + std::string(256, '\x21'));
}

// Noise-model files as a save writes them, and in another order and case.
void noise_model_seeds(const fs::path &corpus)
{
    std::string model;
    const char *keys[] = {"p_low", "p_mid", "th_low", "Slope_low", "Slope_mid", "Anagain"};
    for (int point = 0; point < 3; ++point)
        for (const char *key : keys)
            model += std::string(key) + "_" + std::to_string(point) + " = 1.500000\n";
    model += "th_max = 80.000000\npixel_range = 255\nk1 = 2.000000\nk2 = 1.800000\nk3 = 1.000000\n"
             "edgeConstrained = 1\nextMode = 0\n";
    seed(corpus, "fuzz_noise_model", "saved", model);
    seed(corpus, "fuzz_noise_model", "mixed", "PIXEL_RANGE = 1023\nk1 1.25\nSlope_MID_1=0.5\nth_max   =   60\n");
}

// Presets for the fixture sensor nv1040 of tests/data/presets.
void preset_seeds(const fs::path &corpus)
{
    seed(corpus, "fuzz_preset", "main",
         "[Main]\nREG=0x3404, 0x0010\nBITFIELD=0x3402,0x0300,2\nFIELD_WR=MODE,FIELD,1\nLOAD=Other\n"
         "POLL_REG=0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=5\nPOLL_FIELD=SEQ_CMD!=0,DELAY=5,TIMEOUT=3\n"
         "STATE=Filter,2\nOPTION=Probe at Startup,1\nDELAY=10\n"
         "[Other]\nREG=0x3406, 0x0020\nVAR=1,0x04,0x01\nLOAD=Nested\n[Nested]\nFIELD_WR=GLOBAL_GAIN,0x40\n");
    seed(corpus, "fuzz_preset", "conditions",
         "[Demo Initialization]\nIF_REG=0x3402,0x0300,==0,LOAD=Other,ELSELOAD=Main\n[Main]\nREG=0x3400,1\n"
         "[Other]\nBITFIELD=0x3402,0x0300,1\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s <corpus folder> <tests/data folder> <data folder>\n", argv[0]);
        return 2;
    }
    fs::path corpus = argv[1];
    text_seeds(corpus, argv[2], argv[3]);
    image_seeds(corpus, argv[3]);
    usb_seeds(corpus);
    prom_seeds(corpus);
    filter_seeds(corpus);
    arrayimager_seeds(corpus);
    noise_model_seeds(corpus);
    preset_seeds(corpus);
    rebuild_seeds(corpus);
    return 0;
}
