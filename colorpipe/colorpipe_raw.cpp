// The stages on the raw frame, before the display filter: descrambling,
// de-interlacing, column-wise stereo, array-imager repacking, decompression,
// normalisation to the signed 16-bit working format and JPEG clean-up; and
// the raw conversions of still capture and saving.
#include "colorpipe.h"
#include "filter.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"
#include "imageproc/mipFerrock.h"
#include "imageproc/mipSkarnel.h"
#include "imageproc/mipalloc.h"
#include "imageproc/mipbayer16.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipconvert.h"
#include "imageproc/mipdecompress.h"
#include "imageproc/mipdefect.h"
#include "imageproc/mipdenoise.h"
#include "imageproc/mipgreenbalance.h"
#include "imageproc/mipjpegheader.h"
#include "sensorlib/misc_shared.h"

#include <algorithm>
#include <cstring>

// Turns a frame as the sensor sent it into one the demosaic can read, by steps that take an input
// and an output buffer and report through their bool whether they took effect. Which steps act
// depends on the part number, the stored states and whether the data fits the sizes in
// m_nFrameBytes and m_nWorkBytes. DecompressBayer leaves the sample type, depth and width in the
// m_nDecomp fields, which the normalisations read, so it has to come before them. UnpackInDemosaic
// takes the place of the full ConvertBayerBayerS12 pass when no stage in between needs the
// unpacked frame. ConvertBayerUnswizzled and ConvertBayer_to_unsignshort start again from the raw
// bytes.
bool CColorPipe::Raw8Bits() const
{
    const _mi_sensor_t *s = Sensor();
    // Without a sensor the answer is false, so DecompressBayer then sizes the frame at two bytes a
    // pixel.
    return s && mi_loadShared(s->pixel_bytes) <= 1;
}

// Hands the frame to descrambleGAVRIK as 16-bit samples, with the row and mode settings of the
// control record. Each refusal comes before the first write, so false leaves out untouched.
bool CColorPipe::Descramble(const unsigned char *in, unsigned char *out)
{
    const int part = PartId();
    if (!in || !out || m_nState[PURE_RAW] || !m_nState[DESCRAMBLE_MODE] || (part != 58 && part != 113))
        return false;
    // Two bytes a pixel. The 2LL makes the whole product 64-bit, so a large frame cannot overflow
    // int before it is compared with the buffer sizes.
    const long long bytes = 2LL * RawWidth() * RawHeight();
    if (bytes > m_nFrameBytes || bytes > m_nWorkBytes)
        return false;
    _mi_sensorControl_t &rec = *m_pSensorControl;
    descrambleGAVRIK(reinterpret_cast<const unsigned short *>(in), reinterpret_cast<unsigned short *>(out), RawWidth(),
                     RawHeight(), 24, rec.gavrik_mode, m_nState[SPECIAL_PIXEL_MODE], rec.gavrik_rows, rec.gavrik_inner,
                     rec.gavrik_outer);
    return true;
}

// The field order that "Deinterlace Mode" asks for; 0 when it does nothing.
static int field_order(int mode, const _mi_sensorControl_t &rec, int part, int height)
{
    // Modes other than 3 are the order itself; mode 3 takes it from what the control record says
    // about the frame.
    if (mode != 3)
        return mode;
    if (!rec.interlaced)
        return 0;
    if (part != 24 || height == 540)
        return 1;
    // The height picks the flag: 576 rows read the PAL one, 480 rows the NTSC one. A height of
    // exactly 540 was settled above as order 1.
    const int bottomFirst = height > 540 ? rec.first_field_even_pal : rec.first_field_even_ntsc;
    return bottomFirst ? 2 : 1;
}

// Weaves a frame that holds its two fields one below the other. Order 1 puts the upper stored
// field on the even rows, order 2 puts it on the odd rows, and another non-zero order shows the
// lower field alone with its rows doubled.
bool CColorPipe::Deinterlace(const unsigned char *in, unsigned char *out)
{
    // Cleared before the first test, so that a frame declined below does not keep the order of an
    // earlier one.
    m_nFieldOrder = 0;
    const int working = m_nWorkingType;
    const _mi_sensor_t *sensor = Sensor();
    if (!sensor || !in || !out || m_nState[PURE_RAW] || !m_nState[DEINTERLACE_MODE] || mi_IsJpegImageType(working) ||
        CFilter::IsBayerType(working))
        return false;
    const int h = RawHeight();
    const int order = field_order(m_nState[DEINTERLACE_MODE], *m_pSensorControl, PartId(), h);
    const size_t row = static_cast<size_t>(RawWidth()) * sensor->pixel_bytes;
    if (order == 0 || h < 1 || static_cast<long long>(row) * h > std::min<long long>(m_nFrameBytes, m_nWorkBytes))
        return false;
    const int half = h / 2;
    // With an odd height the field on the even rows has one row more. For h = 5 and order 1, half
    // is 2 and second is 3: output rows 0 to 4 come from input rows 0, 3, 1, 4, 2. For order 2 the
    // lower field is the longer one and starts at row 2, giving 2, 0, 3, 1, 4.
    const int second = half + ((h & 1) && order == 1 ? 1 : 0);
    auto copy = [&](int to, int from) { memcpy(out + to * row, in + from * row, row); };
    for (int i = 0; i < half; ++i) {
        if (order == 1) {
            copy(2 * i, i);
            copy(2 * i + 1, second + i);
        } else if (order == 2) {
            copy(2 * i, half + i);
            copy(2 * i + 1, i);
        } else {
            copy(2 * i, half + i);
            copy(2 * i + 1, half + i);
        }
    }
    // The loop writes rows in pairs, so the last row of an odd height is still open. It is the
    // last row of the longer field: row half for order 1, otherwise the last input row.
    if (h & 1)
        copy(h - 1, order == 1 ? half : h - 1);
    m_nFieldOrder = order;
    m_Steps.fieldOrder = order;
    return true;
}

// Separates two pictures whose bytes alternate along a row and sets them side by side. With w = 4,
// mode 1 writes input bytes 0, 2, 4, 6 and then 1, 3, 5, 7; mode 2 swaps the two halves.
bool CColorPipe::ColwiseStereo(const unsigned char *in, unsigned char *out)
{
    const int mode = m_nState[STEREO_COLWISE];
    if (!in || !out || m_nState[PURE_RAW] || (mode != 1 && mode != 2) || m_nWorkingType != MI_YCBCR)
        return false;
    const int w = RawWidth(), h = RawHeight();
    const size_t row = static_cast<size_t>(w) * Sensor()->pixel_bytes;
    // The loop reads and writes 2 * w bytes of a row, so a sensor with fewer bytes a pixel has to
    // be turned away here.
    if (row < 2 * static_cast<size_t>(w) ||
        static_cast<long long>(row) * h > std::min<long long>(m_nFrameBytes, m_nWorkBytes))
        return false;
    const int first = mode == 1 ? 0 : 1;
    for (int y = 0; y < h; ++y) {
        const unsigned char *s = in + y * row;
        unsigned char *d = out + y * row;
        for (int j = 0; j < w; ++j) {
            d[j] = s[2 * j + first];
            d[w + j] = s[2 * j + 1 - first];
        }
    }
    m_Steps.colwise = mode;
    return true;
}

// Chooses the repack routine by part number and asks for the size of its result before letting it
// write. It does not look at the pure raw state, unlike Descramble or Deinterlace.
bool CColorPipe::reArrangeArrayImager(const unsigned char *in, unsigned char *out, unsigned frameSize)
{
    const _mi_sensor_t *s = Sensor();
    // A frame length of 0 would mean "unchecked" to the repack.
    if (!in || !out || !s || !m_nState[AI_REPACK] || frameSize == 0)
        return false;
    int part = PartId();
    // For part 36 the type of the sensor in far1_sensor selects the repack, while the image type
    // passed on is still that of the outer sensor.
    if (part == 36) {
        const _mi_sensor_t *inner = s->far1_sensor;
        if (!inner || !CFilter::IsBayerType(m_nState[INPUT_IMAGETYPE]))
            return false;
        part = static_cast<int>(inner->sensor_type);
    }
    misc_ai_frame_info &info = m_pSensorControl->ai_frame_info;
    const auto type = static_cast<mi_image_types>(s->image_type);
    const misc_colourFacts_t facts = misc_colourFacts(m_pSensorControl);
    const int compress = facts.compress, format = facts.ccp_data_format;
    // The repack takes an int; a length above 0x7FFFFFFF would turn negative without this limit.
    const int length = static_cast<int>(std::min<unsigned>(frameSize, 0x7FFFFFFF));
    unsigned char *src = const_cast<unsigned char *>(in);
    // The work buffer must hold the layout this very frame is repacked into.
    if (part == 105 || part == 118) {
        // This size depends on the frame's own data, so it is worked out anew for each frame; zero
        // or less counts as a refusal.
        const long long bytes = mip_repack_arrayimager_bytes(src, &info, type, compress, format, length);
        return bytes > 0 && bytes <= m_nWorkBytes &&
               mip_repack_arrayimager(src, out, &info, type, compress, format, length) == 0;
    }
    if (part == 112)
        return mip_repack_ESKARDAI_bytes(&info, type) <= m_nWorkBytes &&
               mip_repack_ESKARDAI(src, out, &info, type, compress, format, length) == 0;
    return false;
}

// Expands companded or packed samples and records what the result looks like. With both pointers
// null it is a probe: the type and depth fields are brought up to date without a frame, and the
// return value is false.
bool CColorPipe::DecompressBayer(const unsigned char *in, unsigned char *out)
{
    const bool probe = !in && !out;
    if (!probe && m_nState[PURE_RAW])
        return false;
    const int part = PartId();
    // These parts go through reArrangeArrayImager; returning here leaves the m_nDecomp fields as
    // they were.
    if (!probe && (part == 105 || part == 118))
        return false;
    auto type = static_cast<mi_image_types>(m_nState[INPUT_IMAGETYPE].load());
    int bits = m_nInputBitDepth;
    const _mi_sensorControl_t *rec = m_pSensorControl;
    bool done = false;
    if (!probe || rec) {
        const int rawBytes = Raw8Bits() ? 1 : 2;
        const misc_colourFacts_t facts = misc_colourFacts(rec);
        // A probe reads no pixels, so its size needs no check. A frame too short for its
        // dimensions is not decompressed, yet the fields below are still set, from the input type
        // and depth.
        if (probe || static_cast<long long>(rawBytes) * RawWidth() * RawHeight() <= m_nFrameBytes)
            done = mm_DecompressBayer(const_cast<unsigned char *>(in), reinterpret_cast<unsigned short *>(out),
                                      RawWidth(), RawHeight(), &type, &bits, facts.compress, facts.ccp_data_format,
                                      &facts.decompand);
    }
    // Stored even when nothing was decompressed, because the normalisations then read the input
    // itself by these values.
    m_nDecompType = type;
    m_nDecompBits = bits;
    // Bytes one sample takes in memory: depth 8 gives 1, 10 or 16 gives 2, 20 gives 4.
    // ConvertBayerBayerS12 and UnpackInDemosaic size their input with it.
    m_nDecompBytes = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
    m_nState[BITDEPTH_DECOMP] = bits;
    return done && !probe;
}

// What both normalisations do first; false when the frame is not theirs.
bool CColorPipe::NormalizeFirst(const unsigned char *in, unsigned char *out)
{
    if (!in || !out || m_nState[PURE_RAW])
        return false;
    // Repairs the input buffer in place, despite its const, and before the conversion copies the
    // last columns onward. A frame that the Bayer test then declines has been repaired too.
    FixPallet2LastColumn(const_cast<unsigned char *>(in), m_nDecompType);
    return mi_IsBayer(m_pCamera) != 0;
}

// Gathers the unpacking parameters in one place, so that ConvertBayerBayerS12 and UnpackInDemosaic
// give the same samples. It is not a pure getter: for 16- and 20-bit mosaics it also changes the
// row pitch in the filter's input format.
CColorPipe::S12Unpack CColorPipe::S12UnpackOfFrame()
{
    S12Unpack u{RawWidth(),
                RawHeight(),
                Sensor()->zoom ? static_cast<int>(Sensor()->zoom) : 1,
                m_nState[DYNAMIC_RANGE_LSB],
                m_nState[DYNAMIC_RANGE_MSB],
                static_cast<float>(ActiveTrueBlack()),
                SwUnswizzleNeeded(),
                m_nState[SWAP_12_BIT_LSBS] != 0,
                m_nState[GB_B_SWAP] != 0,
                m_nState[STEREO_COLWISE],
                m_nState[COLUMN_REPEAT],
                NormalizedType() == MI_BAYER_S12};
    // The demosaic reads a 16- or 20-bit mosaic as the S12 rows it is
    // converted into.
    const bool wide = m_nWorkingType == MI_BAYER_20 || m_nWorkingType == MI_BAYER_16;
    if (wide && NormalizedType() == MI_BAYER_S12 && m_pFilter)
        m_pFilter->m_InFormat.bytesPerRow = CFilter::StrideFromType(MI_BAYER_S12, u.width);
    if (m_nWorkingType == MI_BAYER_20) {
        // The full range 0 to 31 becomes 0 to 11 when a 20-bit mosaic goes to S12; a range that
        // was narrowed by hand stays as set.
        if (NormalizedType() == MI_BAYER_S12 && m_pFilter && u.msb == 31 && u.lsb == 0)
            u.msb = 11;
        // Comes after the narrowing because it overrides it: an HDR context gets 0 to 31 whatever
        // the stored range is.
        if (m_pFilter && m_pFilter->ContextKind() == MIP_CONTEXT_HDR)
            u.lsb = 0, u.msb = 31;
    }
    return u;
}

bool CColorPipe::ConvertBayerBayerS12(const unsigned char *in, unsigned char *out)
{
    if (NormalizedType() == MI_BAYER_S24)
        return PadBayerS24(in, out);
    if (!NormalizeFirst(in, out))
        return false;
    const int w = RawWidth(), h = RawHeight();
    // Input and output are measured apart: the input has the width of the decompressed samples,
    // the output has rows padded to the S12 pitch.
    if (static_cast<long long>(m_nDecompBytes) * w * h > m_nFrameBytes ||
        static_cast<long long>(CFilter::StrideFromType(MI_BAYER_S12, w)) * h > m_nWorkBytes)
        return false;
    // Called after the size checks, so a frame declined there leaves the filter's row pitch alone.
    const S12Unpack u = S12UnpackOfFrame();
    return mm_ConvertBayerBayerS12(in, reinterpret_cast<short *>(out), u.width, u.height,
                                   static_cast<mi_image_types>(m_nDecompType), m_nBayerOffset, u.zoom, u.black,
                                   u.unswizzle, u.lsb, u.msb, u.swap12, u.swapPairs, u.colwise, u.repeat, true,
                                   u.signed12);
}

// A 24-bit mosaic arrives in its working format, a whole 32-bit sample a
// pixel, with rows of the frame's width: they are padded to the pitch the
// demosaic reads, or a width off that pitch would shear the picture.
bool CColorPipe::PadBayerS24(const unsigned char *in, unsigned char *out)
{
    const int w = RawWidth(), h = RawHeight();
    if (!in || !out || m_nState[PURE_RAW] || w <= 0 || h <= 0)
        return false;
    const size_t row = 4 * static_cast<size_t>(w),
                 pitch = static_cast<size_t>(CFilter::StrideFromType(MI_BAYER_S24, w));
    if (row * static_cast<size_t>(h) > m_nFrameBytes || pitch * static_cast<size_t>(h) > m_nWorkBytes)
        return false;
    for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
        memcpy(out + y * pitch, in + y * row, row);
        // Clears the padding, which would otherwise keep bytes of whatever the work buffer held
        // before.
        memset(out + y * pitch + row, 0, pitch - row);
    }
    // For S24 the repair steps by the padded pitch, so it has to run on out after the padding and
    // not on in.
    FixPallet2LastColumn(out, MI_BAYER_S24);
    return true;
}

// Whether no stage between the unpacking and the demosaic would read or
// change the unpacked frame of this frame.
bool CColorPipe::RawStagesIdle(bool held, bool selection)
{
    const CDeNoise *dn = m_pDeNoise;
    const bool rawNoise =
        dn && (dn->m_bTemporal || dn->m_bHiLow || dn->m_bFlatRegion || dn->m_bAdaptAvg || dn->m_bClearPixel);
    const bool defects = m_pDefectCorrect && (m_bDefectDetect || m_nState[DEFECT_AUTO_DEFECT_CORRECTION] ||
                                              m_nState[DEFECT_ENABLE]);
    // the lens stage corrects, simulates shading on, calibrates from or
    // measures the raw frame only when asked
    const bool lens = m_pLensCorrect &&
                      (m_nState[LENS_CORRECTION_ENABLE] || m_nState[DETECT_LENS_SHADING_REQ] ||
                       m_nState[LENS_CORRECTION_AUTO_SOC] || m_nState[LENS_CORRECTION_AUTO_POLY] ||
                       m_nState[LENS_CORRECTION_AUTO_CENTER] || m_nState[LENS_CORRECTION_POLY_CENTER] ||
                       (m_pSimLensCorrect && (m_nState[LENS_SIM_ENABLE_PWQ] || m_nState[LENS_SIM_ENABLE_POLY])));
    // With held set, a due exposure or white balance step does not count against the shortcut.
    const bool exposure = !held && m_bExposureDue;
    const bool whiteBalance = !held && m_bWhiteBalanceDue && m_nState[WHITE_BALANCE] == 1;
    const WeightMap *map = m_pCCorrect ? m_pCCorrect->GetWeightMap() : nullptr;
    const bool mapPosition = selection && map && map->method != 0;
    // The low three bits of the optical black state each rule the shortcut out, and a software
    // gain below 1.01 counts as no gain.
    return !(m_nState[OPTICAL_BLACK] & 7) && !exposure && !(m_dSoftwareGain >= 1.01) && !rawNoise && !lens &&
           !defects && !(m_pGreenBalance && m_pGreenBalance->m_bEnabled) && !whiteBalance && !mapPosition &&
           !m_bNoiseMeasurement && !m_bNoiseMeasurementRunning;
}

// Describes the packed rows in m_PackedRows and hands them to the Bayer context, instead of
// writing a whole S12 frame. On false packedRows is not set here and the frame still needs
// ConvertBayerBayerS12.
bool CColorPipe::UnpackInDemosaic(const unsigned char *in, unsigned char *scratch, bool live, bool held,
                                  bool selection)
{
    // Taken before the context is fetched and held to the end, since the context and the filter's
    // input format are used up to the last assignment.
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    mip_ip_context *ip = BayerContext();
    if (!live || !ip || !m_pFilter || m_nState[PURE_RAW] || m_nWorkingType == MI_BAYER_20 ||
        NormalizedType() != MI_BAYER_S12 || !RawStagesIdle(held, selection))
        return false;
    // what the demosaic reads row by row: the whole frame, uncropped, of a
    // plain Bayer pattern
    const mip_process_t process = m_pFilter->m_Filter.process;
    const mi_imageFormat_t &f = m_pFilter->m_InFormat;
    const int w = RawWidth(), h = RawHeight();
    // NormalizeFirst stands last in this chain because it changes the input: a frame refused for
    // another reason is then not touched here.
    if (ip->subImage || ip->cfa == 2 || m_pFilter->m_nQuadrants || m_nState[ACTIVE_AREA_CROP] == 1 ||
        f.type != MI_BAYER_S12 || f.width != w || f.height != h || process == InterpolationAnisotropic ||
        process == InterpolationRgbcStandard || static_cast<long long>(m_nDecompBytes) * w * h > m_nFrameBytes ||
        !NormalizeFirst(in, scratch))
        return false;
    const S12Unpack u = S12UnpackOfFrame();
    if (!mm_PrepareBayerRowsS12(in, scratch, m_nWorkBytes, u.width, u.height,
                                static_cast<mi_image_types>(m_nDecompType), m_nBayerOffset, u.zoom, u.black,
                                u.unswizzle, u.lsb, u.msb, u.swap12, u.swapPairs, u.colwise, u.repeat, u.signed12,
                                m_PackedRows))
        return false;
    // The context gets the address of a member, not a copy, so the pipe keeps ownership of the
    // rows.
    ip->packedRows = &m_PackedRows;
    return true;
}

// The 32-bit counterpart of ConvertBayerBayerS12, with the same repair and Bayer test first.
bool CColorPipe::ConvertBayerBayerS24(const unsigned char *in, unsigned char *out)
{
    if (!NormalizeFirst(in, out))
        return false;
    const int w = RawWidth(), h = RawHeight();
    float black = static_cast<float>(ActiveTrueBlack());
    bool wide = m_nWorkingType == MI_BAYER_S24;
    if (m_nWorkingType == MI_BAYER_20 && BayerContext()) {
        // Rounds the row up to a multiple of 32 bytes, that is 8 samples: a width of 1284 gives
        // 5136 + 28 = 5164, cut down to 5152 bytes or 1288 samples. A width of 1280 stays at 5120.
        m_pFilter->m_InFormat.bytesPerRow = (4 * w + 28) & ~31;
        black = 0;
        wide = true;
    }
    const int zoom = Sensor()->zoom ? static_cast<int>(Sensor()->zoom) : 1;
    return mm_ConvertBayerBayerS24(
        in, reinterpret_cast<int *>(out), w, h, static_cast<mi_image_types>(m_nDecompType), m_nBayerOffset, zoom, black,
        SwUnswizzleNeeded(), m_nState[DYNAMIC_RANGE_LSB], m_nState[DYNAMIC_RANGE_MSB], m_nState[SWAP_12_BIT_LSBS] != 0,
        m_nState[GB_B_SWAP] != 0, m_nState[STEREO_COLWISE], m_nState[COLUMN_REPEAT], true, wide);
}

// Undoes only the sample and column order of a raw frame: black is passed as 0 and the bit range
// as 0 to 31, whatever the stored settings are.
bool CColorPipe::ConvertBayerUnswizzled(const unsigned char *raw, unsigned char *out)
{
    const _mi_sensor_t *s = Sensor();
    if (!raw || !out || !s || m_nState[PURE_RAW] || s->pixel_bytes == 1 ||
        m_nState[INPUT_IMAGETYPE] != static_cast<int>(s->image_type))
        return false;
    const int unswizzle = SwUnswizzleNeeded();
    bool swap = m_nState[SWAP_12_BIT_LSBS] != 0;
    const bool gbb = m_nState[GB_B_SWAP] != 0;
    const int colwise = m_nState[STEREO_COLWISE], repeat = m_nState[COLUMN_REPEAT];
    // With nothing to reorder it returns false before writing, and the raw data can be used as it
    // is.
    if (!unswizzle && s->zoom <= 1 && !swap && !gbb && !colwise && !repeat)
        return false;
    // a still of another size than the stream's is not read past its end
    const auto type = static_cast<mi_image_types>(m_nState[INPUT_IMAGETYPE].load());
    int bits = 8;
    mm_BayerBits(type, bits);
    const long long samples = static_cast<long long>(RawWidth()) * RawHeight();
    // Input samples take 1, 2 or 4 bytes by depth, while the output takes 2 bytes for each one.
    if (samples * (bits <= 8 ? 1 : bits <= 16 ? 2 : 4) > m_nFrameBytes || samples * 2 > m_nWorkBytes)
        return false;
    const int zoom = s->zoom ? static_cast<int>(s->zoom) : 1;
    return mm_ConvertBayerBayerS12(raw, reinterpret_cast<short *>(out), RawWidth(), RawHeight(), type, m_nBayerOffset,
                                   zoom, 0.0f, unswizzle, 0, 31, swap, gbb, colwise, repeat, false, false);
}

// One little-endian word from a byte pair, unswizzled by mode for the
// sample width of the type's group (shift: 12-bit 4, 10-bit 6, 14-bit 2).
static unsigned short unswizzled_word(unsigned lo, unsigned hi, int mode, int shift)
{
    // Mode 2 has the sample at the top of the word: with shift 4, lo 0xF0 and hi 0xAB make 0xABF0
    // and then 0xABF.
    if (mode == 2)
        return static_cast<unsigned short>(((hi << 8) | lo) >> shift);
    if (mode != 1)
        return static_cast<unsigned short>((hi << 8) | lo);
    switch (shift) {
    case 4:
        // lo holds the upper eight bits and hi the lower four, with its two bit pairs exchanged:
        // lo 0xAB and hi 0x06 give 0xAB0 + 2 * 4 + 1 = 0xAB9.
        return static_cast<unsigned short>(lo * 16 + (hi & 3) * 4 + ((hi >> 2) & 3));
    case 6:
        return static_cast<unsigned short>(lo * 4 + (hi & 3));
    default:
        // Here three bit pairs of hi are put in reverse order: lo 1 and hi 0x1B give 64 + 3 * 16 +
        // 2 * 4 + 1 = 121.
        return static_cast<unsigned short>(lo * 64 + (hi & 3) * 16 + ((hi >> 2) & 3) * 4 + ((hi >> 4) & 3));
    }
}

// Writes one 16-bit word a pixel, counted by the sensor's own width and height. No size is checked
// here, so the caller must provide out with two bytes for each of those pixels.
bool CColorPipe::ConvertBayer_to_unsignshort(const unsigned char *raw, unsigned char *out)
{
    const _mi_sensor_t *s = Sensor();
    if (!raw || !out || !s)
        return false;
    const long long pixels = static_cast<long long>(s->width) * s->height;
    auto *words = reinterpret_cast<unsigned short *>(out);
    const int type = m_nState[INPUT_IMAGETYPE];
    auto widenBytes = [&] {
        for (long long i = 0; i < pixels; ++i)
            words[i] = raw[i];
    };
    // Pure raw is served here and not declined: byte i becomes word i, and nothing is
    // decompressed.
    if (m_nState[PURE_RAW]) {
        widenBytes();
        return true;
    }
    auto t = static_cast<mi_image_types>(type);
    int bits = static_cast<int>(s->pixel_bits);
    const misc_colourFacts_t facts = misc_colourFacts(m_pSensorControl);
    const int w = static_cast<int>(s->width), h = static_cast<int>(s->height);
    if (type == MI_BAYER_8 || type == MI_BAYER_8_ZOOM || type == MI_BAYER_STEREO) {
        bool done = mm_DecompressBayer(const_cast<unsigned char *>(raw), words, w, h, &t, &bits, facts.compress,
                                       facts.ccp_data_format, &facts.decompand);
        // When decompression declines, out still receives the plain bytes as words, so false does
        // not mean that out is empty.
        if (!done)
            widenBytes();
        return done;
    }
    int shift = 0; // 0: outside the three groups, the pairs are copied as they are
    if (type == MI_BAYER_12 || type == MI_BAYER_12_HDR || type == MI_BAYER_6)
        shift = 4;
    else if (type == MI_BAYER_10 || type == MI_BAYER_10_ZOOM || type == MI_BAYER_10_IHDR)
        shift = 6;
    else if (type == MI_BAYER_14 || type == MI_BAYER_14_HDR)
        shift = 2;
    const int mode = shift ? SwUnswizzleNeeded() : 0;
    // This type has one byte a pixel, so the same number of bytes makes half as many pairs.
    const long long pairs = type == MI_BAYER_6 ? pixels / 2 : pixels;
    for (long long i = 0; i < pairs; ++i)
        words[i] = unswizzled_word(raw[2 * i], raw[2 * i + 1], mode, shift);
    // Runs in place: the words just built in out are both its source and its destination.
    return mm_DecompressBayer(out, words, w, h, &t, &bits, facts.compress, facts.ccp_data_format, &facts.decompand);
}

// Overwrites the last columns of each row in place. One group of parts gets a fixed pattern, and
// the other case copies neighbouring pixels of the same row.
void CColorPipe::FixPallet2LastColumn(unsigned char *frame, int type)
{
    const _mi_sensor_t *s = Sensor();
    if (!frame || !s || m_nState[PURE_RAW])
        return;
    const int part = PartId(), w = RawWidth(), h = RawHeight();
    if ((part == 54 || part == 75 || part == 99 || part == 104 || part == 115) && type == MI_YCBCR) {
        if (s->width == 722)
            for (int y = 0; y < h; ++y) {
                static const unsigned char kBlack[4] = {0x80, 0x00, 0x80, 0x00};
                // At two bytes a pixel, offset 1440 is pixel 720, so the four bytes cover pixels
                // 720 and 721, the last two of a 722-pixel row.
                memcpy(frame + static_cast<size_t>(y) * 2 * w + 1440, kBlack, 4);
            }
        return;
    }
    // Below four pixels a row has no earlier pair to copy from, and the copy would reach back
    // before its start.
    if (m_pCamera->product_id != MI_PALLET_2 || m_pCamera->product_version > 175 ||
        !m_nState[FIX_PALLET2_LAST_COLUMN] || w < 4)
        return;
    // row is the distance between rows in bytes and tail the size of two samples. Two are taken
    // because Bayer colours repeat every second column, so the copied pair has the right colours.
    size_t row = 0, tail = 0;
    switch (type) {
    case MI_BAYER_8:
        row = static_cast<size_t>(w & ~1), tail = 2;
        break;
    case MI_BAYER_10:
    case MI_BAYER_12:
    case MI_BAYER_14:
    case MI_BAYER_12_HDR:
    case MI_BAYER_14_HDR:
    case MI_BAYER_10_IHDR:
        row = 2 * static_cast<size_t>(w), tail = 4;
        break;
    case MI_BAYER_S12:
        row = 2 * static_cast<size_t>((w + 7) & ~7), tail = 4;
        break;
    case MI_BAYER_S24: // a whole 32-bit sample a pixel
        row = 4 * static_cast<size_t>(mm_PitchS24(w)), tail = 8;
        break;
    case MI_YCBCR:
        for (int y = 0; y < h; ++y) {
            unsigned char *end = frame + (y + 1) * 2 * static_cast<size_t>(w);
            // Only the second byte of the last pixel is replaced, by the second byte of the pixel
            // before it.
            end[-1] = end[-3];
        }
        return;
    default:
        return;
    }
    for (int y = 0; y < h; ++y) {
        unsigned char *end = frame + (y + 1) * row;
        // For 10-bit data 1280 wide, row is 2560 and bytes 2552 to 2555 go to 2556 to 2559:
        // samples 1276 and 1277 replace 1278 and 1279.
        memcpy(end - tail, end - 2 * tail, tail);
    }
}

// Finds the end marker FF D9 and a header either at the start of the buffer or right behind that
// marker, and derives m_nJpegLength from them. True means that out was written; on false the
// length may still have been updated.
bool CColorPipe::CleanUpJpeg(const unsigned char *in, unsigned char *out)
{
    if (!in || !out || m_nState[PURE_RAW] || m_nState[INPUT_IMAGETYPE] != MI_JPEG)
        return false;
    const int n = static_cast<int>(std::min<unsigned>({Sensor()->buffer_size, m_nFrameBytes, 0x7FFFFFFF}));
    int header = mip_JpegHeaderLength(in, n);
    // Starting behind a header longer than 6 bytes keeps an FF D9 inside it from being taken for
    // the end of the picture.
    int i = header > 6 ? header : 0;
    while (i + 1 < n && !(in[i] == 0xFF && in[i + 1] == 0xD9))
        ++i;
    if (i + 1 >= n)
        return false;
    int end = i + 2;
    if (end >= n)
        return false;
    bool full = false;
    const bool atStart = header >= 1;
    if (!atStart) {
        header = mip_JpegHeaderLength(in + end, n - end);
        if (header == 0)
            return false;
        full = header > 6;
    }
    bool stripped = false;
    if (m_nState[STRIP_FSP] && PartId() == 16 && m_pSensorControl->jpeg_fsp) {
        // The strip updates end to the new length, so the copy target and the JPEG length below
        // follow the stripped data and not the input.
        mm_StripFsp(const_cast<unsigned char *>(in), out, &end, true);
        // A header at the start has no 2 bytes of marker before it to carry along.
        const int tail = atStart ? header : header + 2;
        const int from = atStart ? 0 : i, to = atStart ? end : end - 2;
        if (to >= 0 && from + tail <= n && static_cast<long long>(to) + tail <= m_nWorkBytes)
            memmove(out + to, in + from, static_cast<size_t>(tail));
        stripped = true;
    }
    // With a 600-byte header at the start and the marker at 10000, end is 10002 and the length is
    // 10002 - 2 - 600 = 9400. With that header behind the marker, full is set and the length is
    // 10000.
    m_nJpegLength = end - 2 - (full ? 0 : header);
    return stripped;
}
