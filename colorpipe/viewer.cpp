/*
 * Saves a frame to a numbered file in the current folder and hands that file to the viewer. Both
 * entry points reach the sensor through the pipe and return 0 when the input is unusable. They
 * prepare what they can first, then claim a number and write under the shared lock, and call
 * SendToViewer after releasing it. Raw frames also get a text file with their description, while
 * RGB frames are packed to 24 bits and saved as BMP. Each kind has its own counter.
 */
#include "viewer.h"

#include "colorpipe.h"
#include "image_description.h"
#include "image_writers.h"
#include "raw_formats.h"
#include "snap_naming.h"

#include "camera/image_copy.h"
#include "camera/image_types.h"
#include "camera/path_utils.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_sensor.h"

#include <cstdlib>
#include <mutex>

namespace {

using Str = CStdStr<char>;

// Display threads of several cameras share the series: a number is
// claimed and its files written under the lock, so no two requests pick
// the same free number.
std::mutex g_ViewerSeriesLock;
int g_nRawSeries = 0;
int g_nRgbSeries = 0;

// The next free number of a series in name's folder; false when the folder
// cannot be used. Called under the series lock.
bool claim_number(Str &name, int &series)
{
    // series keeps the number just claimed and is not advanced here. The next search starts at
    // that number and moves on because the file now exists, so the file must be written before the
    // lock is released.
    if (!bBuildSnapFileName(name, &series, 1))
        return false;
    NextFileName(name, series, 1);
    return true;
}

constexpr unsigned kImageFileSensor = 36;

// The description's view of a raw file: RAW and BMP blocks on for the call.
Str viewer_description(CColorPipe *pipe, _mi_camera_t *cam, int width, int height, int type, int bits, int bytes)
{
    int raw = pipe->GetState(SAVE_RAW), bmp = pipe->GetState(SAVE_24BPP_BMP);
    pipe->SetState(SAVE_RAW, 1);
    pipe->SetState(SAVE_24BPP_BMP, 1);
    Str text;
    GetImageDescription(text, cam, pipe, width, height, type, bits, bytes, "Vistrel.exe", false, nullptr, 0, 1);
    // Both settings belong to the pipe and outlast this call, so a return added above this point
    // would leave them switched on.
    pipe->SetState(SAVE_RAW, raw);
    pipe->SetState(SAVE_24BPP_BMP, bmp);
    return text;
}

int write_raw(const Str &name, const unsigned char *frame, unsigned count, int width, int height, int bytes, int type)
{
    unsigned char *source = const_cast<unsigned char *>(frame);
    // JPEG data has no fixed-size rows to copy and is written straight from the frame. The
    // comparison with source below keeps the caller's buffer from being freed.
    unsigned char *copy =
        mi_IsJpegImageType(type) ? source : CopyRawToRaw(source, width, height, 0, 0, width, height, bytes, type);
    if (!copy)
        return 2;
    int result = CreateRawFile(name.c_str(), copy, count, nullptr, 1);
    if (copy != source)
        free(copy);
    return result;
}

} // namespace

int mi_ViewerRawImage(const unsigned char *frame, unsigned bytes, int width, int height, CColorPipe *pipe)
{
    _mi_camera_t *cam = pipe ? pipe->ViewerCamera() : nullptr;
    _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    if (!sensor || !frame || width <= 0 || height <= 0)
        return 0;
    if (sensor->sensor_type == kImageFileSensor)
        return SendToViewer(sensor->file_name);
    int type = pipe->GetState(INPUT_IMAGETYPE);
    if (type == MI_UNKNOWN_IMAGE_TYPE)
        type = static_cast<int>(sensor->image_type);
    bool jpeg = mi_IsJpegImageType(type) != 0;
    unsigned bits = sensor->pixel_bits, perPixel = sensor->pixel_bytes;
    ImageTypePixelBits(type, &bits, &perPixel);
    // A JPEG's size does not follow from its dimensions, so its whole byte count is kept.
    unsigned count = bytes;
    // Never more than the frame holds.
    if (!jpeg)
        count = static_cast<unsigned>(std::min<unsigned long long>(ImageTypeFrameBytes(type, width, height), bytes));
    Str ext = jpeg ? ".jpg" : ".raw";
    Str name = Str("./") + sensor->part_number + "_" + ext;
    Str text = viewer_description(pipe, cam, width, height, type, static_cast<int>(bits), static_cast<int>(perPixel));
    {
        std::lock_guard<std::mutex> lock(g_ViewerSeriesLock);
        if (!claim_number(name, g_nRawSeries))
            return 0;
        Str info = name;
        // Turns X_0007.raw into X_0007_info.txt. The search resumes 9 characters on, the length of
        // the inserted text.
        for (size_t at = info.find(ext); at != std::string::npos; at = info.find(ext, at + 9))
            info.replace(at, ext.size(), "_info.txt");
        write_raw(name, frame, count, width, height, static_cast<int>(perPixel), type);
        CreateTxtFile(info.c_str(), text);
    }
    return SendToViewer(name.c_str());
}

int mi_ViewerRgbImage(const unsigned char *rgb, unsigned bytes, int width, int height, int, CColorPipe *pipe)
{
    _mi_camera_t *cam = pipe ? pipe->ViewerCamera() : nullptr;
    _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    // The sizes are checked for sign first, and the product is then formed in 64 bits so that it
    // cannot wrap: 1920 by 1080 needs 8294400 bytes.
    if (!sensor || !rgb || width <= 0 || height <= 0 || bytes < 4ULL * width * height)
        return 0;
    unsigned char *rgb24 = CopyRgb32toRgb24(rgb, width, height, 0, 0, width, height, true, false, 4);
    if (!rgb24)
        return 0;
    Str name = Str("./") + sensor->part_number + "_.bmp";
    // Starts as a failure, so nothing is sent when no number could be claimed.
    int written = 1;
    {
        std::lock_guard<std::mutex> lock(g_ViewerSeriesLock);
        if (claim_number(name, g_nRgbSeries))
            written = CreateBmpFile(name.c_str(), rgb24, width, height, "");
    }
    free(rgb24);
    return written == 0 ? SendToViewer(name.c_str()) : 0;
}
