// Writes the seed corpora of the harnesses: the descriptions, board files and
// demo image of tests/data/ and data/ (with the selector bytes each harness
// reads first), and small images made by the fixture builders.
//   fuzz_seeds <corpus folder> <tests/data folder> <data folder>
#include "image_fixtures.h"
#include "simboard/sim_eeprom.h"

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
    for (const fs::path &p : files(tests / "boards", ""))
        seed(corpus, "fuzz_board", p.filename(), (p.extension() == ".cfg" ? "\x00"s : "\x01"s) + read(p));
    seed(corpus, "fuzz_ini", "two_sections", "\x80[A]\nx = 1\n[B]\ny=2\n");
    seed(corpus, "fuzz_ini", "tiny_buffer", "\x08[A]\nabc=1\nde=22\n[]\n[C]\n");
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
    return 0;
}
