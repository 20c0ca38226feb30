// JPEG decoding of a large camera frame: our decodes beside the library's
// plain decode to 32-bit pixels, and the band-parallel decoder. Rebuilding
// an on-chip encoder's frame in place (the end-status word with the byte
// swap, the thumbnail gathered from between the scan data) beside a copy of
// the frame.
#include "imageproc/mipjpeg.h"
#include "sensors/soc/bexmor_socj.h"
#include "sensors/soc/fendrilsoc.h"
#include "sensors/soc/jarvol_soc.h"
#include "sensors/soc/jpeg_frame.h"
#include "sensors/soc/quilden_soc_frames.h"
#include "sensors/soc/zamhd.h"
#include "sensors/soc/zamhd_status.h"
#include "tests/support/jpeg_fixture.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <tbb/task_arena.h>

namespace {

constexpr unsigned kWidth = 4000, kHeight = 3000;

// 4:2:2, quality 90; restarts once per MCU row when asked. The 4:2:0 frame
// (with restarts) shows what the band decoder's context rows cost.
const Bytes &frame(bool restarts, bool v420 = false)
{
    static const Bytes plain = makeJpeg(JpegSpec{kWidth, kHeight, 3, 2, 1, 0, 0, false, 90});
    static const Bytes withRestarts = makeJpeg(JpegSpec{kWidth, kHeight, 3, 2, 1, 1, 0, false, 90});
    static const Bytes withRestarts420 = makeJpeg(JpegSpec{kWidth, kHeight, 3, 2, 2, 1, 0, false, 90});
    return v420 ? withRestarts420 : restarts ? withRestarts : plain;
}

using Decode = int (*)(const unsigned char *, unsigned, unsigned char *, int *, const unsigned char *, unsigned);

void ours(benchmark::State &state, Decode decode, bool restarts = false, bool v420 = false)
{
    const Bytes &jpeg = frame(restarts, v420);
    size_t h = headerEnd(jpeg);
    Bytes out(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        int len = int(out.size());
        decode(jpeg.data() + h, unsigned(jpeg.size() - h), out.data(), &len, jpeg.data(), unsigned(h));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_JPEGDecode32_Linux(benchmark::State &state)
{
    ours(state, JPEGDecode32_Linux);
}

void BM_JPEGDecode32(benchmark::State &state)
{
    ours(state, JPEGDecode32);
}

// The whole decode of the band decoder's stream: its speed-up is over this.
void BM_JPEGDecode32_restarts(benchmark::State &state)
{
    ours(state, JPEGDecode32, true);
}

void BM_JPEGDecode32_restarts420(benchmark::State &state)
{
    ours(state, JPEGDecode32, true, true);
}

void BM_LibraryDecodeBgrx(benchmark::State &state)
{
    const Bytes &jpeg = frame(false);
    Bytes out(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpeg.data(), jpeg.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = out.data() + size_t(d.output_scanline) * kWidth * 4;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(out.data());
    }
}

// Threads 0: all cores.
void parallel(benchmark::State &state, bool v420)
{
    const Bytes &jpeg = frame(true, v420);
    size_t h = headerEnd(jpeg);
    Bytes out(size_t(kWidth) * kHeight * 4);
    int threads = int(state.range(0));
    tbb::task_arena arena(threads ? threads : tbb::task_arena::automatic);
    for (auto _ : state) {
        arena.execute([&] {
            JPEGDecode32_parallel(jpeg.data() + h, unsigned(jpeg.size() - h), out.data(), jpeg.data(), unsigned(h),
                                  kWidth, kHeight);
        });
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_JPEGDecode32_parallel(benchmark::State &state)
{
    parallel(state, false);
}

void BM_JPEGDecode32_parallel420(benchmark::State &state)
{
    parallel(state, true);
}

// A plain copy of a frame as it came: the yardstick of the rebuild rows.
void copy_frame(benchmark::State &state, const Bytes &frame)
{
    Bytes copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

// Each run starts from the frame as it came, restored outside the timing; a
// frame that is not rebuilt ends the row with an error instead of timing a
// refusal.
template <typename Rebuild>
void rebuild_frame(benchmark::State &state, Bytes &data, const Bytes &pristine, Rebuild rebuild)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(data.data(), pristine.data(), pristine.size());
        state.ResumeTiming();
        int length = 0;
        if (rebuild(length) != 0) {
            state.SkipWithError("the frame was not rebuilt");
            break;
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pristine.size()));
}

// The encoder's frame: the scan data, byte-swapped, in a spoof frame that
// ends with the status word (data length, good, table set 0).
struct EncoderFrame {
    static inline mi_u32 s_length = 0;
    _mi_sensor_t sensor{};
    _mi_camera_t camera{};
    _mi_sensorControl_t record{};
    Bytes pristine, data;

    EncoderFrame()
    {
        const Bytes &jpeg = frame(false);
        size_t h = headerEnd(jpeg);
        size_t scan = jpeg.size() - h - 2;
        // Sixteen rows of a whole width: the status word ends the spoof frame.
        data.assign((scan + (1 << 20) + 15) & ~size_t{15}, 0);
        std::memcpy(data.data(), jpeg.data() + h, scan);
        // The encoder swaps the byte pairs of its data, not of its status word.
        for (size_t i = 0; i + 1 < scan; i += 2)
            std::swap(data[i], data[i + 1]);
        uint32_t word = uint32_t(scan) | 1u << 24;
        std::memcpy(data.data() + data.size() - 4, &word, 4);
        pristine = data;
        s_length = mi_u32(data.size());
        sensor.width = kWidth;
        sensor.height = kHeight;
        sensor.image_type = MI_JPEG;
        sensor.buffer_size = unsigned(data.size());
        camera.sensor = &sensor;
        camera.getFrameData = [](_mi_camera_t *, _mi_frame_data_t *d) {
            d->data[2] = s_length;
            return 0;
        };
        record.camera = &camera;
        record.sensor = &sensor;
        _initSensorControl_Jpeg(&record);
        record.jpeg_stream_option = 2;
        record.spoof_width = int32_t(data.size() / 16);
        record.spoof_height = 16;
        record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 1;
        record.byte_swap = 1;
    }
};

void BM_FrameCopy(benchmark::State &state)
{
    static EncoderFrame f;
    copy_frame(state, f.pristine);
}

void BM_InsertJpegHeader_BexmorSOCJ(benchmark::State &state)
{
    static EncoderFrame f;
    rebuild_frame(state, f.data, f.pristine,
                  [](int &length) { return _insertJpegHeader_BexmorSOCJ(&f.record, f.data.data(), &length, nullptr); });
}

struct ThumbnailFrame : EncoderFrame {
    static constexpr int kRows = 240, kRowBytes = 640, kRecord = kRowBytes + 4;
    int dataLength = 0, tablePos = 0;

    ThumbnailFrame()
    {
        const Bytes &jpeg = frame(false);
        size_t h = headerEnd(jpeg);
        size_t scan = jpeg.size() - h - 2;
        size_t gap = scan / (kRows + 1);
        pristine.assign(scan + size_t(kRows) * kRecord + 16 + 4 * kRows, 0);
        size_t at = 0, from = h;
        std::vector<uint32_t> entries;
        for (int r = 0; r < kRows; ++r) {
            std::memcpy(pristine.data() + at, jpeg.data() + from, gap);
            at += gap, from += gap;
            pristine[at] = 0xFF, pristine[at + 1] = 0xB0;
            entries.push_back(uint32_t(at + 2));
            at += kRecord;
        }
        std::memcpy(pristine.data() + at, jpeg.data() + from, h + scan - from);
        at += h + scan - from;
        dataLength = int(at);
        tablePos = dataLength + 8;
        for (int r = 0; r < kRows; ++r)
            for (int b = 0; b < 4; ++b)
                pristine[size_t(tablePos) + 4 * r + b] = uint8_t(entries[size_t(r)] >> (24 - 8 * b));
        data = pristine;
        sensor.sensor_type = 46;
        record.thumbnail_marker = 1;
        record.thumbnail_marker_copy = 1;
        record.thumbnail_size_header = 0;
        record.jpeg_stream_option2 = 0;
    }
};

void BM_RelocateThumbnail_JarvolSOC(benchmark::State &state)
{
    static ThumbnailFrame f;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(f.data.data(), f.pristine.data(), f.pristine.size());
        misc_jpegStatus_t st{};
        st.row_table_pos = f.tablePos;
        st.row_count = ThumbnailFrame::kRows;
        st.tn_width = ThumbnailFrame::kRowBytes / 2;
        st.tn_height = ThumbnailFrame::kRows;
        st.data_length = f.dataLength;
        state.ResumeTiming();
        benchmark::DoNotOptimize(_relocateThumbnail_JarvolSOC(&f.record, f.data.data(), &st));
    }
}

// The host-command JPEG processor's 12 MB spoof frame: the scan data, the
// filler, and the trusted status block (data length, status with table set
// 0) at its end, the byte pairs swapped as the port sends them.
struct SpoofFrame {
    static constexpr size_t kBytes = size_t{12} << 20;
    _mi_sensor_t sensor{};
    _mi_camera_t camera{};
    _mi_sensorControl_t record{};
    Bytes pristine, data;

    SpoofFrame()
    {
        const Bytes &jpeg = frame(false);
        const size_t h = headerEnd(jpeg);
        const uint32_t scan = uint32_t(jpeg.size() - h - 2);
        pristine.assign(kBytes, 0xFF);
        std::memcpy(pristine.data(), jpeg.data() + h, scan);
        const unsigned char block[6] = {uint8_t(scan >> 24), uint8_t(scan >> 16), uint8_t(scan >> 8), uint8_t(scan),
                                        0x00, 0x80};
        std::memcpy(pristine.data() + kBytes - 6, block, 6);
        for (size_t i = 0; i + 1 < kBytes; i += 2)
            std::swap(pristine[i], pristine[i + 1]);
        data = pristine;
        data.resize(kBytes + 4096);
        sensor.width = kWidth;
        sensor.height = kHeight;
        sensor.image_type = MI_JPEG;
        sensor.buffer_size = unsigned(data.size());
        camera.sensor = &sensor;
        camera.getFrameData = [](_mi_camera_t *, _mi_frame_data_t *d) {
            d->data[2] = uint32_t(kBytes);
            return 0;
        };
        record.camera = &camera;
        record.sensor = &sensor;
        _initSensorControl_Jpeg(&record);
        record.jpeg_format = 0;
        record.jpeg_stream_option = 2;
        record.spoof_width = int32_t(kBytes / 1024);
        record.spoof_height = 1024;
        record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 1;
        record.jpeg_status_words[MISC_JPEG_SOSI_EOSI] = 0;
        record.byte_swap = 1;
    }
};

void BM_SpoofFrameCopy(benchmark::State &state)
{
    static SpoofFrame f;
    copy_frame(state, f.pristine);
}

void BM_InsertJpegHeader_FendrilSOC(benchmark::State &state)
{
    static SpoofFrame f;
    tbb::task_arena one(1);
    rebuild_frame(state, f.data, f.pristine, [&one](int &length) {
        int r = 1;
        one.execute([&] { r = _insertJpegHeader_FendrilSOC(&f.record, f.data.data(), &length); });
        return r;
    });
}

// A sequencer chip's spoof frame as the board sends it: the pristine bytes
// swapped in pairs, a buffer with room for the header, and a camera whose
// frame data reports the pristine length.
template <int Part> struct SwappedSpoofFrame {
    static inline mi_u32 s_length = 0;
    _mi_sensor_t sensor{};
    _mi_camera_t camera{};
    _mi_sensorControl_t record{};
    Bytes pristine, data;

    void send(mi_u32 height)
    {
        for (size_t i = 0; i + 1 < pristine.size(); i += 2)
            std::swap(pristine[i], pristine[i + 1]);
        s_length = mi_u32(pristine.size());
        data = pristine;
        data.resize(pristine.size() + 4096);
        sensor.sensor_type = Part;
        sensor.width = kWidth;
        sensor.height = kHeight;
        sensor.image_type = MI_JPEG;
        sensor.buffer_size = unsigned(data.size());
        camera.sensor = &sensor;
        camera.getFrameData = [](_mi_camera_t *, _mi_frame_data_t *d) {
            d->data[2] = s_length;
            return 0;
        };
        record.camera = &camera;
        record.sensor = &sensor;
        _initSensorControl_Jpeg(&record);
        record.jpeg_stream_option = 2;
        record.spoof_width = int32_t(kWidth);
        record.spoof_height = int32_t(height);
        record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 1;
        record.jpeg_status_words[MISC_JPEG_SOSI_EOSI] = 1;
        record.sosi_code = 0xFFBC;
        record.eosi_code = 0xFFBD;
        record.eoi_code = 0xFFD9;
        record.dummy_pattern = 0xFFFF;
        record.byte_swap = 1;
    }
};

// A sequencer chip's 4000 x 3000-byte spoof frame: junk, the scan data,
// filler and the status block (SOSI, data length, status, EOSI), sent
// byte-swapped; the inserter swaps it back, finds the block, moves the data down over the
// junk and writes the end marker and the header behind it.
struct ChipFrame : SwappedSpoofFrame<46> {
    static constexpr size_t kJunk = 4096;

    ChipFrame()
    {
        const Bytes &jpeg = frame(false);
        const size_t h = headerEnd(jpeg), scan = jpeg.size() - h - 2;
        const size_t rows = kHeight;
        pristine.assign(kJunk, 0x11);
        pristine.insert(pristine.end(), jpeg.begin() + long(h), jpeg.begin() + long(h + scan));
        pristine.resize(rows * kWidth - 10, 0xFF);
        const uint8_t block[10] = {0xFF, 0xBC, uint8_t(scan >> 24), uint8_t(scan >> 16), uint8_t(scan >> 8),
                                   uint8_t(scan), 0x00, 0x80, 0xFF, 0xBD};
        pristine.insert(pristine.end(), block, block + 10);
        send(mi_u32(rows));
    }
};

void BM_ChipFrameCopy(benchmark::State &state)
{
    static ChipFrame f;
    copy_frame(state, f.pristine);
}

void BM_InsertJpegHeader_JarvolSOC(benchmark::State &state)
{
    static ChipFrame f;
    rebuild_frame(state, f.data, f.pristine,
                  [](int &length) { return _insertJpegHeader_JarvolSOC(&f.record, f.data.data(), &length, nullptr); });
}

// A co-processor's snapshot: the stream in chunks of 32 KB with a 640 x 480
// RGB565 post-view in pieces between them, the end of the chunks, and a
// status structure of eleven firmware variables with head words, addresses,
// size and status words, as the second generation sends it.
struct CoprocessorFrame {
    static constexpr int kPvWidth = 640, kPvHeight = 480, kChunk = 32768;
    _mi_sensor_t sensor{};
    _mi_camera_t camera{};
    _mi_sensorControl_t record{};
    Bytes pristine, data;
    int length = 0;

    static void put(Bytes &b, uint32_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    static void chunk(Bytes &b, unsigned type, const uint8_t *p, size_t n)
    {
        put(b, type, 2);
        put(b, uint32_t(n), 2);
        b.insert(b.end(), p, p + n);
    }

    CoprocessorFrame()
    {
        const Bytes &jpeg = frame(false);
        const size_t pvBytes = size_t(kPvWidth) * kPvHeight * 2, pieces = (jpeg.size() + kChunk - 1) / kChunk;
        const size_t pvPiece = (pvBytes + pieces - 1) / pieces;
        Bytes pv(pvBytes);
        for (size_t i = 0; i < pvBytes; ++i)
            pv[i] = uint8_t(i * 7);
        for (size_t at = 0, pvAt = 0; at < jpeg.size(); at += kChunk) {
            chunk(pristine, 0, jpeg.data() + at, std::min<size_t>(kChunk, jpeg.size() - at));
            size_t n = std::min(pvPiece, pvBytes - pvAt);
            if (n)
                chunk(pristine, 1, pv.data() + pvAt, n);
            pvAt += n;
        }
        put(pristine, 0, 4);
        sensor.sensor_type = 103;
        sensor.width = kWidth;
        sensor.height = kHeight;
        sensor.image_type = MI_JPEG;
        camera.sensor = &sensor;
        record.camera = &camera;
        record.sensor = &sensor;
        record.status_markers = 1;
        record.stream_width[1] = kPvWidth;
        record.stream_height[1] = kPvHeight;
        record.thumbnail_type = MI_RGB565;
        record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 1;
        record.jpeg_status_words[MISC_JPEG_SOSI_EOSI] = 1;
        record.jpeg_status_words[MISC_JPEG_SOSI_EOSI_COPY] = 1;
        record.ss_size_e = record.ss_status_e = record.ss_record_head_e = record.ss_addr_e = 1;
        const std::pair<int32_t, uint32_t> vars[] = {{2, 2},   {6, 408}, {2, 432}, {4, 232}, {2, 976}, {2, 980},
                                                     {2, 974}, {2, 410}, {4, 142}, {4, 156}, {260, 668}};
        Bytes body;
        for (const auto &[bytes, address] : vars) {
            _add_ss_record(&record, 11, bytes, address);
            put(body, 11u << 12 | uint32_t(bytes + 2), 2);
            put(body, address, 2);
            body.insert(body.end(), size_t(bytes), 0x5A);
        }
        put(pristine, 0xFFBC, 2);
        pristine.insert(pristine.end(), body.begin(), body.end());
        put(pristine, uint32_t(body.size()), 4);
        put(pristine, 0, 2);
        put(pristine, 0xFFBD, 2);
        length = int(pristine.size());
        data = pristine;
        data.resize(pristine.size() + pvBytes + 4096, 0);
        sensor.buffer_size = unsigned(data.size());
    }
    ~CoprocessorFrame() { free(record.ss_records); }
};

void BM_CoprocessorFrameCopy(benchmark::State &state)
{
    static CoprocessorFrame f;
    copy_frame(state, f.pristine);
}

void BM_InsertJpegHeader_ZAMHD(benchmark::State &state)
{
    static CoprocessorFrame f;
    rebuild_frame(state, f.data, f.pristine, [](int &length) {
        length = f.length;
        return _insertJpegHeader_ZAMHD(&f.record, -1, f.data.data(), &length);
    });
}
// The two-output processor's 4000 x 3000-byte spoof frame: quality 90 scan
// data with the 120 rows of a 160 x 120 thumbnail between it (each behind a
// row marker, with a trailer), filler, and the trusted block (SOSI, the row
// table, the sizes, data length, status, EOSI), sent byte-swapped; the
// inserter swaps it back, moves the thumbnail rows out of the scan data and
// writes the end marker and the header.
struct QuildenFrame : SwappedSpoofFrame<55> {
    static constexpr int kRows = 120, kRowBytes = 320, kRecord = kRowBytes + 4;

    QuildenFrame()
    {
        const Bytes &jpeg = frame(false);
        const size_t h = headerEnd(jpeg), scan = jpeg.size() - h - 2, gap = scan / (kRows + 1);
        std::vector<uint32_t> entries;
        size_t from = h;
        for (int r = 0; r < kRows; ++r) {
            pristine.insert(pristine.end(), jpeg.begin() + long(from), jpeg.begin() + long(from + gap));
            from += gap;
            entries.push_back(uint32_t(pristine.size() + 2));
            pristine.push_back(0xFF);
            pristine.push_back(0xB0);
            pristine.resize(pristine.size() + kRecord - 2, 0x10);
        }
        pristine.insert(pristine.end(), jpeg.begin() + long(from), jpeg.begin() + long(h + scan));
        const uint32_t length = uint32_t(pristine.size());
        Bytes block = {0xFF, 0xBC};
        auto be16 = [&block](unsigned v) {
            block.push_back(uint8_t(v >> 8));
            block.push_back(uint8_t(v));
        };
        for (uint32_t e : entries)
            be16(e >> 16), be16(e & 0xFFFF);
        for (unsigned v : {unsigned(kRowBytes / 2), unsigned(kRows), kWidth, kHeight})
            be16(v);
        be16(length >> 16), be16(length & 0xFFFF), be16(0x80), be16(0xFFBD);
        pristine.resize(size_t(kWidth) * kHeight - block.size(), 0xFF);
        pristine.insert(pristine.end(), block.begin(), block.end());
        send(kHeight);
        record.jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION] = 1;
        record.status_markers = 1;
        record.status_with_markers = 1;
        record.thumbnail_marker = 1;
        record.thumbnail_marker_copy = 1;
        record.stream_width[1] = kRowBytes / 2;
        record.stream_height[1] = kRows;
    }
};

void BM_QuildenFrameCopy(benchmark::State &state)
{
    static QuildenFrame f;
    copy_frame(state, f.pristine);
}

void BM_InsertJpegHeader_QuildenSOC(benchmark::State &state)
{
    static QuildenFrame f;
    rebuild_frame(state, f.data, f.pristine,
                  [](int &length) { return _insertJpegHeader_QuildenSOC(&f.record, -1, f.data.data(), &length); });
}

} // namespace

BENCHMARK(BM_SpoofFrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertJpegHeader_FendrilSOC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipFrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertJpegHeader_JarvolSOC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertJpegHeader_BexmorSOCJ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelocateThumbnail_JarvolSOC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode32_Linux)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode32_restarts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryDecodeBgrx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode32_parallel)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGDecode32_restarts420)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGDecode32_parallel420)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_CoprocessorFrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertJpegHeader_ZAMHD)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuildenFrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertJpegHeader_QuildenSOC)->Unit(benchmark::kMillisecond);

// With VISTREL_BENCH_NO_AVX2 set, the byte-pair unswap of the rebuild rows
// runs its SSSE3 build, as on a processor without AVX2.
static const bool s_unswapNarrowed = [] {
    if (std::getenv("VISTREL_BENCH_NO_AVX2"))
        _capUnswapBytes(UnswapBuild::ssse3);
    return true;
}();

BENCHMARK_MAIN();
