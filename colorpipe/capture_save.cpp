// Saving a captured still: numbered names, the raw writers in their fixed
// order, and the list of what was written.
#include "capture.h"

#include "colorpipe.h"
#include "image_description.h"
#include "image_writers.h"
#include "png_frame.h"
#include "raw_formats.h"
#include "safe_file.h"
#include "dng_metadata.h"
#include "filter.h"
#include "snap_naming.h"
#include "tiff_icc.h"

#include "camera/display.h"
#include "camera/image_copy.h"
#include "camera/image_types.h"
#include "camera/path_utils.h"
#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "imageproc/mipjpeg.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

int CCapture::m_nSeries = 0;

namespace {

using Str = CStdStr<char>;

bool same_text(const Str &a, const Str &b)
{
    return osal_stricmp(a.c_str(), b.c_str()) == 0;
}

// The extension ".txt" becomes "_info.txt": the name the image-file camera
// looks for beside the raw file. A ".txt" in a folder's name or earlier in
// the file's stays, or the text would go to a folder that is not there or
// under a name no reader pairs with its raw file.
void info_name(Str &name)
{
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
        name.replace(name.size() - 4, 4, "_info.txt");
}

} // namespace

struct CCapture::SaveArea {
    unsigned char *source = nullptr; // the frame to save
    unsigned frameBytes = 0;
    int type = 0, bits = 0, bytes = 0;
    int frameWidth = 0, frameHeight = 0;
    int x = 0, y = 0, w = 0, h = 0;
    unsigned size = 0;
    std::vector<unsigned char> decoded; // the samples of a PNG frame
    // Why a pure-raw frame's bytes cannot be read as its picture (fewer
    // than its type and size lay out): only its RAW file holds it then.
    CStdStr<char> notPicture;
};

void CCapture::NextFileName(CStdStr<char> &name, int sub, int number, int autoSave)
{
    if (name.empty() || (sub == 0 && autoSave == 0))
        return;
    Str suffix = sub ? FormatStr("-%c", 'a' + sub % 32) : Str();
    Str folder = GetDirectoryFromPath(name.c_str(), 0);
    if (folder.empty())
        folder = ".";
    Str file = GetFileNameFromPath(name.c_str());
    Str ext = GetFileExtentionOnlyFromPath(name.c_str());
    size_t dot = file.rfind('.');
    if (dot != std::string::npos)
        file.resize(dot);
    name = folder + "/" + FormatStr("%s%4.4d%s.%s", file.c_str(), number, suffix.c_str(), ext.c_str());
}

int CCapture::FileError(int code, const char *name, unsigned flags)
{
    // A format that cannot hold this image (5) is passed over without a
    // word, and is no failure of the save.
    if (code == 0)
        return 1;
    if (code == 5)
        return m_pState && m_pState->ErrorMessage ? 5 : 1;
    // A failure is shown whatever errno says: a writer that failed without
    // one set would otherwise pass for a success.
    const char *text = "Error operating on file";
    switch (code) {
    case 2:
        text = "Error creating file";
        break;
    case 3:
        text = "Error writing to file";
        break;
    case 4:
        text = "Error reading from file";
        break;
    default:
        break;
    }
    return FileError(text, name, flags);
}

int CCapture::FileError(const char *text, const char *name, unsigned flags)
{
    ++m_nSaveErrors;
    if (m_bGathering) {
        // The first failure is the cause; the rest follow from it.
        if (m_nSaveErrors == 1)
            m_failure = {text ? text : "", name ? name : "", TakeSafeFileError()};
        return 1;
    }
    if (!m_pState || !m_pState->ErrorMessage)
        return 1;
    Str message(text ? text : "");
    if (name)
        message += Str(" ") + name;
    if (flags & 1)
        message += "\n\nClick OK to continue, or Cancel to stop.";
    return m_pState->ErrorMessage(m_pState->pHostContext, message.c_str(), flags);
}

// One message for a snapshot that failed: its cause with the system's
// reason, and the files that were not written.
void CCapture::ReportSaveFailure(const std::vector<std::string> &unwritten, bool none)
{
    if (!m_pState || !m_pState->ErrorMessage)
        return;
    Str message = m_failure.text;
    if (!m_failure.name.empty())
        message += Str(" ") + m_failure.name.c_str();
    if (m_failure.error)
        message += Str(": ") + strerror(m_failure.error);
    if (!unwritten.empty())
        message += none ? "\nNone of the snapshot's files were written: " : "\nFiles of the snapshot not written: ";
    for (size_t i = 0; i < unwritten.size(); ++i)
        message += Str(i ? ", " : "") + unwritten[i].c_str();
    // Ticked formats this camera cannot give would be missed after a retry too.
    for (const std::string &line : m_skipped)
        message += Str("\n") + line.c_str();
    m_pState->ErrorMessage(m_pState->pHostContext, message.c_str(), 0x30);
}

int CCapture::SaveImage()
{
    ++m_nSaves;
    m_nSaveErrors = 0;
    Str folder = GetDirectoryFromPath(m_strCaptureFile.c_str(), 0);
    // A new base or folder searches again, so a series never runs over
    // older snapshots; the search result is kept only when it succeeded.
    bool moved = !same_text(m_strBase, m_strCaptureFile) || !same_text(folder, m_strLastFolder);
    if (moved || (m_bAutoSave && !m_bSeriesSearched)) {
        Str probe = m_strCaptureFile;
        int series = 0;
        if (probe.empty() || !bBuildSnapFileName(probe, &series, m_bAutoSave ? 1 : 0)) {
            FileError("There was a problem finding the capture path", m_strCaptureFile.c_str(), 0x30);
            return 0;
        }
        m_strBase = m_strCaptureFile;
        m_strLastFolder = folder;
        m_nSeries = series;
        m_bSeriesSearched = m_bAutoSave;
    }
    SaveStreams();
    if (m_bAutoSave && m_nSaveErrors == 0)
        ++m_nSeries;
    m_nAveraged = 0;
    return m_nSaveErrors == 0 ? 1 : 0;
}

// The files of all streams are placed together once every one was written,
// so a failure leaves the earlier snapshot's files as they were.
void CCapture::SaveStreams()
{
    const size_t listed = m_strSavedFiles.size();
    m_written.clear();
    m_skipped.clear();
    m_failure = {};
    m_bJpegFrameFileWritten = false;
    TakeSafeFileError();
    CSafeFileGroup group;
    m_bGathering = true;
    int mask = m_pSensorControl ? m_pSensorControl->stream_mask.load() : 1;
    for (int sub = 0; sub < 2; ++sub) {
        if (!(mask & (1 << sub)))
            continue;
        // A main image that wrote nothing says so, naming where it was to
        // go; a frame without its post-view is no failure.
        const int shown = m_nSaveErrors;
        if (!SaveSubImage(sub) && sub == 0 && m_nSaveErrors == shown)
            FileError("There was no still to save as", m_strBase.c_str(), 0x30);
    }
    m_bGathering = false;
    if (m_nSaveErrors == 0 && group.Keep())
        return;
    std::vector<std::string> unwritten = m_written;
    bool none = m_nSaveErrors != 0;
    if (!none) {
        // A rename failed: the files before it are in place.
        ++m_nSaveErrors;
        m_failure = {"Error writing to file", group.Unplaced(), TakeSafeFileError()};
        auto first = std::find(m_written.begin(), m_written.end(), GetFileNameFromPath(group.Unplaced().c_str()).c_str());
        unwritten.assign(first, m_written.end());
        m_written.erase(first, m_written.end());
    }
    group.Discard();
    m_strSavedFiles.resize(listed);
    if (!none)
        for (const std::string &name : m_written)
            m_strSavedFiles += (name + "\n").c_str();
    ReportSaveFailure(unwritten, none);
}

// With several streams the colour image is made again from this stream's
// part of the frame. A display is what makes it; without one (nothing
// shown) the colour image held stays. A stream whose frame the filter made
// no colour image of holds none, and its raw files are saved still; a pass
// that ended before the filter would leave the last stream's image held.
bool CCapture::ProcessSubImage(int sub)
{
    CDisplay *display = m_pState ? m_pState->pDisplay : nullptr;
    if (!display || !m_pColorPipe)
        return true;
    m_pColorPipe->SetState(SUBIMAGE, sub);
    unsigned char *frame = nullptr;
    unsigned bytes = 0;
    if (!CurrentFrame(frame, bytes))
        return false;
    return display->ColorPipe(frame, bytes) != nullptr || m_nColorWidth == 0;
}

int CCapture::SaveSubImage(int sub)
{
    int mask = m_pSensorControl ? m_pSensorControl->stream_mask.load() : 1;
    bool several = (mask & 1) + (mask >> 1 & 1) + (mask >> 2 & 1) > 1;
    int saveTxt = m_pColorPipe ? m_pColorPipe->GetState(SAVE_TXT) : 0;
    int subimage = m_pColorPipe ? m_pColorPipe->GetState(SUBIMAGE) : 0;
    int result = !several || ProcessSubImage(sub) ? SaveNamedFiles(sub) : 0;
    if (several && m_pColorPipe) {
        m_pColorPipe->SetState(SAVE_TXT, saveTxt);
        m_pColorPipe->SetState(SUBIMAGE, subimage);
    }
    return result;
}

int CCapture::SaveNamedFiles(int sub)
{
    Str base = m_strBase;
    if (m_nFileIndex >= 0)
        base += FormatStr("_%d_", m_nFileIndex);
    struct {
        Str *name;
        const char *ext;
    } names[] = {{&m_strRawName, ".raw"}, {&m_strTxtName, ".txt"}, {&m_strTabName, ".tab"}, {&m_strItxName, ".itx"},
                 {&m_strCcrName, ".ccr"}, {&m_strDxrName, ".dxr"}, {&m_strBmpName, ".bmp"}, {&m_strTifName, ".tif"},
                 {&m_strPngName, ".png"}, {&m_strDngName, ".dng"}, {&m_strJpgName, ".jpg"}, {&m_strIcmName, ".icm"}};
    for (auto &n : names) {
        *n.name = base + n.ext;
        NextFileName(*n.name, sub, m_nSeries, m_bAutoSave ? 1 : 0);
    }
    info_name(m_strTxtName);
    return SaveToFile(sub) ? 1 : 0;
}

bool CCapture::PrepareSave(int sub, SaveArea &a)
{
    const _mi_sensor_t *s = m_pCamera ? m_pCamera->sensor : nullptr;
    if (!s || sub < 0 || sub > 1)
        return false;
    a.frameWidth = static_cast<int>(s->width);
    a.frameHeight = static_cast<int>(s->height);
    a.type = static_cast<int>(s->image_type);
    unsigned bits = 0, bytes = 0;
    if (sub == 1) {
        a.type = m_pSensorControl ? m_pSensorControl->postview_type : MI_RGB565;
        bits = 16;
        bytes = 2;
    }
    ImageTypePixelBits(a.type, &bits, &bytes);
    a.bits = static_cast<int>(bits);
    a.bytes = static_cast<int>(bytes);
    if (!CurrentFrame(a.source, a.frameBytes) || (sub == 0 && !DecodeStill(a)))
        return false;
    a.x = std::max(0, m_rcSave.left);
    a.y = std::max(0, m_rcSave.top);
    a.w = std::min(m_rcSave.right, a.frameWidth) - a.x;
    a.h = std::min(m_rcSave.bottom, a.frameHeight) - a.y;
    if (a.w <= 0 || a.h <= 0) {
        a.x = a.y = 0;
        a.w = a.frameWidth;
        a.h = a.frameHeight;
    }
    if (sub == 0)
        NormalizeFrame(a);
    else if (!LocatePostview(a))
        return false;
    if (a.bytes <= 0)
        return false;
    bool whole = mi_IsJpegImageType(a.type) || (m_pColorPipe && m_pColorPipe->GetState(PURE_RAW));
    if (whole) {
        a.x = a.y = 0;
        a.w = a.frameWidth;
        a.h = a.frameHeight;
        a.size = a.frameBytes;
        if (sub == 0 && mi_IsJpegImageType(a.type))
            TrimJpeg(a);
        else if (!mi_IsJpegImageType(a.type) && ShortOf(a) > 0)
            a.notPicture = FormatStr("the frame holds %u bytes, fewer than its %d x %d picture's %llu", a.frameBytes,
                                     a.frameWidth, a.frameHeight, ShortOf(a));
        return true;
    }
    if (!FrameHoldsPicture(a))
        return false;
    KeepWholePixels(a);
    a.size = static_cast<unsigned>(ImageTypeFrameBytes(a.type, a.w, a.h));
    return true;
}

// Every writer reads the frame as its type and size lay it out; a frame
// with fewer bytes than that is refused before any of them reads it.
bool CCapture::FrameHoldsPicture(const SaveArea &a)
{
    const unsigned long long need = ImageTypeFrameBytes(a.type, a.frameWidth, a.frameHeight);
    if (ShortOf(a) == 0)
        return true;
    char type[32] = "";
    mi_GetImageTypeStr(a.type, type);
    FileError(FormatStr("The still holds %u bytes where a %d x %d %s frame holds %llu, so nothing was saved as",
                        a.frameBytes, a.frameWidth, a.frameHeight, type, need)
                  .c_str(),
              m_strBase.c_str(), 0x30);
    return false;
}

// The bytes a frame's picture lays out when the frame holds fewer (or the
// picture has no size), else 0.
unsigned long long CCapture::ShortOf(const SaveArea &a)
{
    const unsigned long long need = ImageTypeFrameBytes(a.type, a.frameWidth, a.frameHeight);
    return need > 0 && need <= a.frameBytes && need <= 0xFFFFFFFFull ? 0 : std::max(need, 1ULL);
}

// Pixels that share bytes are saved together: a box starting or ending
// inside a pair takes the whole pair (a pair starts on its first pixel,
// whose bytes begin with Cb or blue).
void CCapture::KeepWholePixels(SaveArea &a)
{
    auto widen = [](int &start, int &length, int limit) {
        const int end = std::min(limit, (start + length + 1) / 2 * 2);
        start -= start % 2;
        length = end - start;
    };
    const ImageTypePairs pairs = ImageTypePixelPairs(a.type);
    if (pairs.columns)
        widen(a.x, a.w, a.frameWidth);
    if (pairs.rows)
        widen(a.y, a.h, a.frameHeight);
}

// A PNG camera's still is saved as the samples its frame decodes to, as the
// view shows them; a frame that does not decode is saved as nothing.
bool CCapture::DecodeStill(SaveArea &a)
{
    int type = a.type;
    switch (DecodePngFrame(a.source, a.frameBytes, type, a.frameWidth, a.frameHeight, a.decoded)) {
    case PngFrame::None:
        return true;
    case PngFrame::Decoded:
        break;
    case PngFrame::OtherSize:
        FileError("The still's PNG frame is not of the camera's image size, so nothing was saved as", m_strBase.c_str(),
                  0x30);
        return false;
    case PngFrame::Undecodable:
        FileError("The still's PNG frame could not be decoded, so nothing was saved as", m_strBase.c_str(), 0x30);
        return false;
    }
    unsigned bits = 0, bytes = 0;
    ImageTypePixelBits(type, &bits, &bytes);
    a.type = type;
    a.bits = static_cast<int>(bits);
    a.bytes = static_cast<int>(bytes);
    a.source = a.decoded.data();
    a.frameBytes = static_cast<unsigned>(a.decoded.size());
    return true;
}

// The rectangle kept inside a frame of the current size.
void CCapture::FitArea(SaveArea &a)
{
    a.w = std::min(a.frameWidth, a.w);
    a.h = std::min(a.frameHeight, a.h);
    a.x = std::min(a.frameWidth - a.w, a.x);
    a.y = std::min(a.frameHeight - a.h, a.y);
}

// A Bayer frame is saved as the raw stages leave it: repacked, descrambled,
// unswizzled and decompressed into the work buffer. An averaged still holds
// that data already.
void CCapture::NormalizeFrame(SaveArea &a)
{
    CColorPipe *pipe = m_pColorPipe;
    CColorPipe::RawFormat f = pipe ? pipe->DecompressedFormat() : CColorPipe::RawFormat{};
    if (!pipe || !f.bayer || !mi_IsBayerImageType(f.type) || !m_pWork)
        return;
    if (!pipe->GetState(STILL_CAPTURE_AVERAGE))
        RunRawStages(a);
    a.type = f.type;
    a.bits = f.bits;
    a.bytes = f.bytes;
    FitArea(a);
}

void CCapture::RunRawStages(SaveArea &a)
{
    CColorPipe *pipe = m_pColorPipe;
    // The stages bound their reads and writes by these sizes: this still's.
    unsigned frameBytes = pipe->m_nFrameBytes, workBytes = pipe->m_nWorkBytes;
    pipe->m_nFrameBytes = a.frameBytes;
    pipe->m_nWorkBytes = static_cast<unsigned>(m_nWorkSize);
    const unsigned char *source = a.source;
    std::vector<unsigned char> input;
    auto stage = [&](bool (CColorPipe::*run)(const unsigned char *, unsigned char *)) {
        // A stage never reads the buffer it writes.
        if (source == m_pWork) {
            input.assign(m_pWork, m_pWork + m_nWorkSize);
            source = input.data();
        }
        if ((pipe->*run)(source, m_pWork))
            source = m_pWork;
    };
    if (pipe->reArrangeArrayImager(source, m_pWork, a.frameBytes)) {
        source = m_pWork;
    } else {
        stage(&CColorPipe::Descramble);
        stage(&CColorPipe::ConvertBayerUnswizzled);
        stage(&CColorPipe::DecompressBayer);
    }
    pipe->m_nFrameBytes = frameBytes;
    pipe->m_nWorkBytes = workBytes;
    if (source == a.source)
        return;
    if (source != m_pWork)
        memcpy(m_pWork, source, static_cast<size_t>(m_nWorkSize));
    a.source = m_pWork;
    a.frameBytes = static_cast<unsigned>(m_nWorkSize);
}

// The post-view pixels inside the frame, with the post-view's size.
bool CCapture::LocatePostview(SaveArea &a)
{
    CFilter *filter = m_pColorPipe ? m_pColorPipe->DisplayFilter() : nullptr;
    const _mi_sensor_t *s = m_pCamera->sensor;
    // The frame's own layout tells where its image ends and the post-view
    // may start.
    auto frameType = static_cast<mi_image_types>(s->image_type);
    mi_imageFormat_t format{frameType, a.frameWidth, a.frameHeight, CFilter::StrideFromType(frameType, a.frameWidth)};
    unsigned width = 0, height = 0;
    const unsigned char *pixels = mip_LocatePostview(filter ? filter->m_pContext : nullptr, &format, a.source,
                                                     a.frameBytes, width, height);
    if (!pixels || width == 0 || height == 0)
        return false;
    unsigned long long left = a.frameBytes - static_cast<unsigned>(pixels - a.source);
    if (1ULL * width * height * static_cast<unsigned>(std::max(a.bytes, 1)) > left)
        return false;
    a.source = const_cast<unsigned char *>(pixels);
    a.frameBytes = static_cast<unsigned>(left);
    a.frameWidth = static_cast<int>(width);
    a.frameHeight = static_cast<int>(height);
    FitArea(a);
    return true;
}

// A camera JPEG frame ends where its stream does, not at the buffer's end.
void CCapture::TrimJpeg(SaveArea &a)
{
    auto trimZeros = [&a] {
        while (a.size > 0 && a.source[a.size - 1] == 0)
            --a.size;
    };
    if (m_pColorPipe && m_pColorPipe->GetState(PURE_RAW)) {
        trimZeros();
        return;
    }
    unsigned char *work = m_pWork && m_nWorkSize >= static_cast<int>(a.size) ? m_pWork : nullptr;
    if (a.type == MI_JPEG_SPEEDTAGS && work) {
        mip_StripSpeedTags(a.source, work, &a.size);
        a.source = work;
        a.frameBytes = a.size;
    } else if (work && m_pColorPipe && m_pColorPipe->CleanUpJpeg(a.source, work)) {
        a.source = work;
        a.frameBytes = static_cast<unsigned>(m_nWorkSize);
    }
    if (a.type == MI_JPEG_SPEEDTAGS)
        trimZeros();
    else
        a.size = JpegStreamLength(a.source, a.size);
}

// A format that cannot hold this image (5) is named with why, when known.
void CCapture::Saved(int result, const CStdStr<char> &name, const char *unfit)
{
    if (result == 5 && unfit)
        Skipped(name, unfit);
    FileError(result, name.c_str(), 0x30);
    if (result != 5)
        m_written.emplace_back(GetFileNameFromPath(name.c_str()).c_str());
    // Only a file its writer answered 0 for is listed.
    if (result == 0)
        m_strSavedFiles += GetFileNameFromPath(name.c_str()) + "\n";
}

void CCapture::Skipped(const CStdStr<char> &name, const char *why)
{
    Told(std::string(GetFileNameFromPath(name.c_str()).c_str()) + " not written: " + why);
}

// A line of the list of saved files that is no file; a failed save names it
// in its message instead.
void CCapture::Told(const std::string &line)
{
    m_skipped.push_back(line);
    m_strSavedFiles += (line + "\n").c_str();
}

void CCapture::NoteUnwritten(bool requested, const CStdStr<char> &name, const char *why)
{
    if (requested)
        m_strSavedFiles += GetFileNameFromPath(name.c_str()) + " not written: " + why + "\n";
}

// Why a still has no colour image for the colour files, naming the filter
// that was to make it.
CStdStr<char> CCapture::NoColorImageReason() const
{
    CFilter *filter = m_pColorPipe ? m_pColorPipe->DisplayFilter() : nullptr;
    if (filter && filter->m_Filter.name[0])
        return FormatStr("the pipeline's \"%s\" filter made no colour image of this still", filter->m_Filter.name);
    return "the pipeline made no colour image of this still";
}

void CCapture::RunRawWriters(const SaveArea &a, const CStdStr<char> &description)
{
    CColorPipe *pipe = m_pColorPipe;
    auto on = [pipe](TState s) { return pipe && pipe->GetState(s) != 0; };
    bool jpeg = mi_IsJpegImageType(a.type) != 0;
    unsigned char *raw =
        jpeg ? a.source : CopyRawToRaw(a.source, a.frameWidth, a.frameHeight, a.x, a.y, a.w, a.h, a.bytes, a.type);
    if (!raw)
        return;
    if (on(SAVE_TXT))
        Saved(CreateTxtFile(m_strTxtName.c_str(), description), m_strTxtName);
    const size_t written = m_written.size();
    if (on(SAVE_RAW))
        Saved(CreateRawFile(m_strRawName.c_str(), raw, a.size, nullptr, 1), m_strRawName);
    if (a.notPicture.empty())
        RunPictureWriters(a, raw);
    else
        for (auto [state, name] : {std::pair<TState, const Str *>{SAVE_HEX, &m_strTabName}, {SAVE_ITX, &m_strItxName},
                                   {SAVE_CCR, &m_strCcrName}, {SAVE_DXR, &m_strDxrName}})
            if (on(state))
                Skipped(*name, a.notPicture.c_str());
    m_bJpegFrameFileWritten |= jpeg && m_written.size() > written;
    if (raw != a.source)
        free(raw);
}

// The files that read the frame as its picture: pixel by pixel or sample
// by sample.
void CCapture::RunPictureWriters(const SaveArea &a, unsigned char *raw)
{
    CColorPipe *pipe = m_pColorPipe;
    auto on = [pipe](TState s) { return pipe && pipe->GetState(s) != 0; };
    const bool jpeg = mi_IsJpegImageType(a.type) != 0;
    RawFileFacts facts = GetRawFileFacts(pipe, a.x, a.y);
    if (on(SAVE_HEX)) {
        int w = a.w, h = a.h, bits = a.bits;
        HexTableShape(a.type, a.size, w, h, bits);
        Saved(CreateHexFile(m_strTabName.c_str(), raw, w, h, bits, a.type), m_strTabName);
    }
    if (on(SAVE_ITX)) {
        std::vector<unsigned char> stream;
        if (jpeg && !JpegItxPixels(raw, a.size, a.w, a.h, stream))
            Skipped(m_strItxName, "ITX holds a JPEG stream as two bytes a pixel, and this one is longer");
        else
            Saved(CreateItxFile(m_strItxName.c_str(), jpeg ? stream.data() : raw, a.w, a.h, a.bits, a.type, facts.phase,
                                facts.black),
                  m_strItxName);
    }
    if (on(SAVE_CCR))
        Saved(CreateCcrFile(m_strCcrName.c_str(), raw, a.w, a.h, a.bits, a.type, facts.phase, facts.black),
              m_strCcrName, (Str("CCR ") + MosaicSampleMisfit(a.type)).c_str());
    int mosaicBits = 0, mosaicBytes = 0;
    const Str dxrMisfit = !MosaicSampleFormat(a.type, mosaicBits, mosaicBytes)
                              ? Str("DXR ") + MosaicSampleMisfit(a.type)
                              : FormatStr("DXR holds whole 2 x 2 cells, and this box is %d x %d", a.w, a.h);
    if (on(SAVE_DXR))
        Saved(CreateDxrFile(m_strDxrName.c_str(), raw, a.w, a.h, a.bits, a.type, facts.phase, facts.black),
              m_strDxrName, dxrMisfit.c_str());
}

bool CCapture::SaveToFile(int sub)
{
    SaveArea a;
    if (!PrepareSave(sub, a))
        return false;
    Str description;
    bool txt = m_pColorPipe && m_pColorPipe->GetState(SAVE_TXT);
    int cx = 0, cy = 0, cw = 0, ch = 0;
    if (!ColorArea(a, cx, cy, cw, ch))
        cw = ch = 0;
    GetImageDescription(description, m_pCamera, m_pColorPipe, a.w, a.h, a.type, a.bits, a.bytes, m_strAppPath.c_str(),
                        true, txt ? m_pRegDump : nullptr, m_nCurrent, m_nCaptured, a.x, a.y, a.notPicture.empty(), cw,
                        ch);
    RunRawWriters(a, description);
    auto on = [this](TState s) { return m_pColorPipe && m_pColorPipe->GetState(s) != 0; };
    // A still these files cannot hold is passed over with the reason, as
    // it would be on every retry: it must not fail the snapshot.
    bool mosaic = RawMosaicFits(a.type, a.bits) && a.notPicture.empty();
    auto misfit = [&a](const char *format) {
        return a.notPicture.empty() ? Str(format) + " " + RawMosaicMisfit(a.type) : a.notPicture;
    };
    if (mosaic && on(SAVE_DNG))
        SaveDng(a);
    else if (on(SAVE_DNG))
        Skipped(m_strDngName, misfit("DNG").c_str());
    // The raw PNG has a name of its own, so the colour PNG cannot overwrite it.
    Str rawPng = m_strPngName;
    if (rawPng.size() >= 4 && osal_stricmp(rawPng.c_str() + rawPng.size() - 4, ".png") == 0)
        rawPng.replace(rawPng.size() - 4, 4, "_raw.png");
    if (mosaic && on(SAVE_RAW_PNG))
        SaveRawPng(a, rawPng);
    else if (on(SAVE_RAW_PNG))
        Skipped(rawPng, misfit("the raw PNG").c_str());
    RunColorWriters(a, description);
    if (!mi_IsJpegImageType(a.type) && on(SAVE_RAW_JPEG)) {
        if (!on(SAVE_JPEG))
            Skipped(m_strJpgName, "the camera sends no JPEG images");
        else if (a.notPicture.empty())
            Told(std::string(GetFileNameFromPath(m_strJpgName.c_str()).c_str()) +
                 " is encoded from the colour image: the camera sends no JPEG images");
    }
    if (mi_IsJpegImageType(a.type) && (on(SAVE_JPEG) || on(SAVE_RAW_JPEG))) {
        // The camera's own stream, without re-encoding.
        CFilter *filter = m_pColorPipe->DisplayFilter();
        const int result =
            CreateRawJPEGFile(m_strJpgName.c_str(), a.source, a.frameBytes, a.type, filter ? filter->m_pContext : nullptr);
        // A stream the locator cannot take apart is said, not passed over:
        // the still asked for no other file that would show it was made.
        Saved(result, m_strJpgName, "no whole JPEG stream (header and coded data) was found in the frame");
        m_bJpegFrameFileWritten |= result == 0;
    }
    return true;
}

void CCapture::SaveRawPng(const SaveArea &a, const CStdStr<char> &name)
{
    unsigned char *raw = CopyRawToRaw(a.source, a.frameWidth, a.frameHeight, a.x, a.y, a.w, a.h, a.bytes, a.type);
    if (!raw) {
        FileError("Not enough memory to create PNG file.", name.c_str(), 0x30);
        return;
    }
    Saved(CreateBayerPngFile(name.c_str(), "", raw, a.w, a.h, a.bits, 0), name);
    if (raw != a.source)
        free(raw);
}

// The rectangle fitted to the colour image the pipeline made of the frame.
bool CCapture::ColorArea(const SaveArea &a, int &x, int &y, int &w, int &h) const
{
    int cw = m_nColorWidth, ch = m_nColorHeight;
    if (!m_pColor || cw <= 0 || ch <= 0 || 4LL * cw * ch > m_nColorSize)
        return false;
    const tagRECT &shown = m_rcSaveShown;
    x = a.x, y = a.y, w = a.w, h = a.h;
    if (shown.right > shown.left && shown.bottom > shown.top) {
        x = shown.left, y = shown.top, w = shown.right - shown.left, h = shown.bottom - shown.top;
    } else if (w == a.frameWidth && h == a.frameHeight) {
        x = y = 0;
        w = cw;
        h = ch;
    }
    if (x + w > cw || y + h > ch) {
        w = std::min(cw, w);
        h = std::min(ch, h);
        x = std::min(cw - w, x);
        y = std::min(ch - h, y);
    }
    return true;
}

void CCapture::RunColorWriters(const SaveArea &a, const CStdStr<char> &description)
{
    auto on = [this](TState s) { return m_pColorPipe && m_pColorPipe->GetState(s) != 0; };
    bool jpeg = mi_IsJpegImageType(a.type) != 0;
    bool bmp = on(SAVE_24BPP_BMP), tif = on(SAVE_48BPP_COLOR_TIFF), png = on(SAVE_PNG), jpg = !jpeg && on(SAVE_JPEG);
    int x = 0, y = 0, w = 0, h = 0;
    // The colour image held is another frame's when this one is not its
    // picture.
    if (!a.notPicture.empty() || !ColorArea(a, x, y, w, h)) {
        const Str why = a.notPicture.empty() ? NoColorImageReason() : a.notPicture;
        NoteUnwritten(bmp, m_strBmpName, why.c_str());
        NoteUnwritten(tif, m_strTifName, why.c_str());
        NoteUnwritten(png, m_strPngName, why.c_str());
        NoteUnwritten(jpg, m_strJpgName, why.c_str());
        return;
    }
    if (bmp) {
        unsigned char *rgb = CopyRgb32toRgb24(m_pColor, m_nColorWidth, m_nColorHeight, x, y, w, h, true, false, 4);
        if (!rgb)
            FileError("Not enough memory to create BMP file", m_strBmpName.c_str(), 0x30);
        else
            Saved(CreateBmpFile(m_strBmpName.c_str(), rgb, w, h, on(SAVE_BMP_INFO) ? description : Str()),
                  m_strBmpName);
        free(rgb);
    }
    bool wide = ColorTiffIsWide(a.type);
    unsigned char *rgb = nullptr;
    if (png || jpg || (tif && !wide)) {
        rgb = CopyRgb32toRgb24(m_pColor, m_nColorWidth, m_nColorHeight, x, y, w, h, false, true, 1);
        if (!rgb) {
            if (png || jpg)
                FileError(png ? "Not enough memory to create PNG file." : "Not enough memory to create JPEG file",
                          (png ? m_strPngName : m_strJpgName).c_str(), 0x30);
            else
                FileError("Not enough memory to create TIFF file", m_strTifName.c_str(), 0x30);
            return;
        }
    }
    if (tif && wide)
        SaveWideTiff(a, description);
    else if (tif)
        SaveColorTiff(rgb, w, h, 8, description);
    if (png)
        Saved(CreatePngFile(m_strPngName.c_str(), "", rgb, w, h, 8, 0), m_strPngName);
    if (jpg) {
        int quality = m_pColorPipe->GetState(JPEG_QUALITY_1_100);
        Saved(CreateJpegFile(m_strJpgName.c_str(), quality, rgb, w, h, 2), m_strJpgName);
    }
    free(rgb);
}

// The 16-bit colour image is the picture before binning, orientation,
// stereo merge and crop, at the raw image's size: it is cut where the raw
// files are, and the list of saved files says what it holds when the view
// showed the picture moved.
void CCapture::SaveWideTiff(const SaveArea &a, const CStdStr<char> &description)
{
    const int cw = m_nColor16Width, ch = m_nColor16Height;
    if (!m_pColor16 || cw <= 0 || ch <= 0 || static_cast<long long>(m_nColor16Size) < 6LL * cw * ch) {
        NoteUnwritten(true, m_strTifName, "no room was kept for a 48-bit colour image of this still");
        return;
    }
    if (!m_bColor16Made) {
        Skipped(m_strTifName, "the pipeline made no 48-bit colour image of this still");
        return;
    }
    const int w = std::min(a.w, cw), h = std::min(a.h, ch);
    const int x = std::clamp(a.x, 0, cw - w), y = std::clamp(a.y, 0, ch - h);
    unsigned char *image = CopyRgb48toRgb48(reinterpret_cast<unsigned char *>(m_pColor16), cw, ch, x, y, w, h);
    if (!image) {
        FileError("Not enough memory to create TIFF file", m_strTifName.c_str(), 0x30);
        return;
    }
    if (m_pColorPipe && m_pColorPipe->ViewMap().Moves())
        Told(FormatStr("%s holds the picture before binning, orientation, stereo merge and crop: the %d x %d pixels "
                       "of the frame at (%d, %d)",
                       GetFileNameFromPath(m_strTifName.c_str()).c_str(), w, h, x, y)
                 .c_str());
    SaveColorTiff(image, w, h, 16, description);
    // the whole image is handed back uncopied
    if (image != reinterpret_cast<unsigned char *>(m_pColor16))
        free(image);
}

void CCapture::SaveColorTiff(const unsigned char *image, int w, int h, int bits, const CStdStr<char> &description)
{
    std::vector<unsigned char> profile;
    bool icc = m_pColorPipe->GetState(ICC_PROFILE) != 0;
    if (icc)
        Saved(CreateExternalICCFile(m_strIcmName.c_str(), profile), m_strIcmName);
    Saved(CreateColorTiffFile(m_strTifName.c_str(), description, image, w, h, bits, icc ? &profile : nullptr),
          m_strTifName);
}

void CCapture::SaveDng(const SaveArea &a)
{
    unsigned char *raw = CopyRawToRaw(a.source, a.frameWidth, a.frameHeight, a.x, a.y, a.w, a.h, a.bytes, a.type);
    if (!raw)
        return;
    dng_MetaData meta;
    Str model, serial;
    CreateDngMetadata(meta, m_pColorPipe, m_pCamera, model, serial, a.x, a.y);
    Saved(CreateDngFile(m_strDngName.c_str(), raw, a.w, a.h, a.bits, meta), m_strDngName);
    if (raw != a.source)
        free(raw);
}
