// DATATYPE, which changes how a register or bitfield is shown and checked,
// and SAVE_IMAGE, which grabs one frame with streaming stopped and writes
// it to one or more numbered files.
#include "inifile.h"
#include "ini_text.h"

#include "camera/path_utils.h"
#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "colorpipe/mi_writerawimage.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"

#include <cstring>
#include <memory>
#include <new>

using namespace ini_text;

namespace {

// The mask shifted down to its lowest set bit; 0 for an empty mask.
unsigned value_mask(unsigned mask)
{
    // Without this test the loop below would not end, as an empty mask has no bit to find. A mask
    // of 0xF0 becomes 0x0F.
    if (mask == 0)
        return 0;
    while (!(mask & 1))
        mask >>= 1;
    return mask;
}

// Serves register and bitfield records alike. An empty bound is stored as 0, so a line without
// RANGE clears limits set earlier.
template <typename Record> void set_datatype(Record &r, int type, const Str &min, const Str &max, unsigned mask)
{
    r.datatype = static_cast<mi_u32>(type);
    r.minimum = min.empty() ? 0 : FormatStr2Int(type, min.c_str(), mask);
    r.maximum = max.empty() ? 0 : FormatStr2Int(type, max.c_str(), mask);
}

// Frames that may come back short or without their end marker and are
// still whole: JPEG streams and the 4:2:0 formats.
bool short_frame_ok(int type, int result)
{
    bool lenient = mi_IsJpegImageType(type) || type == MI_YUV420 || type == MI_M420;
    return lenient && (result == MI_NOT_ENOUGH_DATA_ERROR || result == MI_EOF_MARKER_ERROR);
}

const char *grab_reason(int result)
{
    switch (result) {
    case MI_GRAB_FRAME_ERROR:
        return " (no data from device)";
    case MI_NOT_ENOUGH_DATA_ERROR:
        return " (not enough data for expected image size)";
    case MI_TOO_MUCH_DATA_ERROR:
        return " (more data than expected for current image size)";
    case MI_EOF_MARKER_ERROR:
        return " (no end-of-frame found at expected image size)";
    default:
        return "";
    }
}

const char *write_reason(int result)
{
    switch (result) {
    case 2:
        return " (couldn't create file)";
    case 3:
        return " (error writing the file)";
    case 4:
        return " (not enough data for expected image size)";
    case 5:
        return " (this file format cannot hold the sensor's image type)";
    case 6:
        return " (the frame's PNG data cannot be decoded)";
    case 7:
        return " (the frame's JPEG stream is longer than an ITX file holds)";
    default:
        return "";
    }
}

constexpr const char *kSaveFailed = "Failed to capture an image in SAVE_IMAGE command\n";

} // namespace

// Accepts "register, type" and "register, bitfield, type", either followed by options. Syntax and
// type name are checked before the register is looked up, so a wrong type is reported even for a
// register this sensor lacks.
int CIniFile::CmdDataType(Str &value, Str &line)
{
    size_t at = 0;
    Str reg = next_field(value, at), second = next_field(value, at);
    // Kept from before the third field is read: if that field turns out to be the RANGE option,
    // option parsing has to start at it again.
    size_t optionsAt = at;
    Str third = next_field(value, at);
    Str bitfield, type = second;
    // A third field that does not begin with "range" is the type, which makes the second one the
    // bitfield. In "A, T, RANGE=0:15" T is the type; in "A, B, T" B is the bitfield.
    if (!third.empty() && osal_strnicmp(third.c_str(), "range", 5) != 0) {
        bitfield = second;
        type = third;
        optionsAt = at;
    }
    if (reg.empty() || second.empty())
        return Bad("Bad DATATYPE line; need <register-name>,<data-type>:\n\n", line);
    int id = FormatFromName(type.c_str());
    if (id < 0)
        return ErrorMessage(("Bad DATATYPE line:\n\n" + line + "\n\nData type " + type + " is not recognized").c_str(),
                            0x31);
    Str key, item, min, max;
    while (optionsAt != std::string::npos && next_item(value, optionsAt, key, item))
        if (key == "RANGE") {
            // "0:255" gives 0 and 255. Without a colon the whole item is the minimum and the
            // maximum stays empty; a later RANGE replaces an earlier one.
            size_t colon = item.find(':');
            min = trimmed(item.substr(0, colon));
            max = colon == std::string::npos ? Str() : trimmed(item.substr(colon + 1));
        }
    // A register or bitfield unknown to this camera is passed over silently and counts as success.
    if (!m_pCamera || !mi_ExistsRegister(m_pCamera, reg.c_str()))
        return MI_INI_SUCCESS;
    _mi_reg_data_t *r = mi_FindRegister(m_pCamera, reg.c_str());
    if (bitfield.empty()) {
        set_datatype(*r, id, min, max, r->mask);
    } else if (mi_ExistsBitfield(m_pCamera, reg.c_str(), bitfield.c_str())) {
        mi_bitfield_t *bf = mi_FindBitfield(m_pCamera, reg.c_str(), bitfield.c_str());
        // The bounds are values of the field itself, so they are converted with the mask shifted
        // down to bit 0, not with its place in the register.
        set_datatype(*bf, id, min, max, value_mask(bf->mask));
    }
    return MI_INI_SUCCESS;
}

// Up to five grabs; the last answer is kept as the last device result.
int CIniFile::GrabForSave(unsigned char *buffer, unsigned size, bool debug)
{
    // Needs a camera with a sensor; CmdSaveImage makes sure of both by its buffer check.
    int type = static_cast<int>(m_pCamera->sensor->image_type);
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A debug save accepts the first grab whatever its result, so the buffer is cleared to
        // keep old memory contents out of the files.
        if (debug)
            memset(buffer, 0, size);
        m_nLastResult = mi_grabFrame(m_pCamera, buffer, size);
        // Success is returned here even for a short frame or a failed debug grab, while
        // m_nLastResult keeps the device's real answer.
        if (debug || m_nLastResult == MI_CAMERA_SUCCESS || short_frame_ok(type, m_nLastResult))
            return MI_CAMERA_SUCCESS;
        // This error ends the attempts at once; the other failures are tried again.
        if (m_nLastResult == MI_GRAB_FRAME_ERROR)
            break;
    }
    return m_nLastResult;
}

// Writes one grabbed frame under the given names and stops at the first file that fails; files
// written before it remain.
int CIniFile::WriteSavedImages(const std::vector<Str> &names, unsigned char *buffer, unsigned size, const Str &line)
{
    Str dir = SaveFolder();
    unsigned bytes = size;
    _mi_frame_data_t data{};
    if (mi_getFrameData(m_pCamera, &data) == MI_CAMERA_SUCCESS) {
        // The first counter that is not zero gives the frame's length. If both are zero or the
        // frame data cannot be had, the whole buffer is written.
        mi_u32 counted = data.data[404] ? data.data[404] : data.data[2];
        // The transport's count is never trusted past the buffer.
        if (counted)
            bytes = counted < size ? counted : size;
    }
    _mi_sensor_t *sensor = m_pCamera->sensor;
    for (size_t i = 0; i < names.size(); ++i) {
        // The word "debug" in the list switches a mode and names no file.
        if (osal_stricmp(names[i].c_str(), "debug") == 0)
            continue;
        int r = mi_WriteRawImage(names[i].c_str(), buffer, bytes, static_cast<int>(sensor->width),
                                 static_cast<int>(sensor->height), static_cast<int>(sensor->pixel_bits),
                                 static_cast<int>(sensor->width * sensor->pixel_bytes), i == 0 ? 1 : 2, m_pColorPipe,
                                 dir.c_str(), static_cast<int>(sensor->image_type));
        if (r != 0)
            return ErrorMessage((Str(kSaveFailed) + write_reason(r) + "\n\n" + line).c_str(), 0x31);
    }
    return MI_INI_SUCCESS;
}

// Works in a fixed order: collect the names, refuse unwritable formats, allocate, stop play, grab
// once for all the files, write, resume play. Errors found before the stop leave the stream
// untouched.
int CIniFile::CmdSaveImage(Str &value, Str &line)
{
    std::vector<Str> names;
    bool debug = false;
    for (size_t at = 0; at != std::string::npos;) {
        Str name = next_field(value, at);
        // An empty field ends the list, so names after it are not read.
        if (name.empty())
            break;
        debug = debug || osal_stricmp(name.c_str(), "debug") == 0;
        names.push_back(name);
    }
    _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    const int type = sensor ? static_cast<int>(sensor->image_type) : 0;
    // Refused before anything is grabbed or written, so that a line naming
    // one such file leaves none of its files behind.
    for (const Str &name : names)
        if (NamesUnwrittenImageFormat(name.c_str(), type))
            return ErrorMessage(("SAVE_IMAGE cannot write " + name + ": the formats it writes are " +
                                 WrittenImageFormats(type).c_str() + ".\n\n" + line)
                                    .c_str(),
                                0x31);
    // Loaded once, so that the allocation, the grab and the write agree on one size even if the
    // sensor's value changes meanwhile.
    unsigned size = sensor ? sensor->buffer_size.load() : 0;
    // A missing camera or sensor gives size 0 and no buffer, so it ends with the same message;
    // past this check m_pCamera and its sensor are known to exist.
    std::unique_ptr<unsigned char[]> buffer(size ? new (std::nothrow) unsigned char[size] : nullptr);
    if (!buffer)
        return Bad("Couldn't allocate memory for SAVE_IMAGE:\n\n", line);
    CSensorState *s = m_pSensorState;
    if (s && s->SetPlayState)
        s->SetPlayState(s->pHostContext, 2, 1);
    int result = MI_INI_SUCCESS;
    // A failed grab writes no file. Its result is kept in a variable instead of being returned at
    // once, because play has to be resumed below on both ways.
    if (int grab = GrabForSave(buffer.get(), size, debug); grab != MI_CAMERA_SUCCESS)
        result = ErrorMessage((Str(kSaveFailed) + grab_reason(grab) + "\n\n" + line).c_str(), 0x31);
    else
        result = WriteSavedImages(names, buffer.get(), size, line);
    // Counterpart of the call before the grab. A return added between the two would leave the
    // host's play state as the first call set it.
    if (s && s->SetPlayState)
        s->SetPlayState(s->pHostContext, 2, 0);
    return result;
}
