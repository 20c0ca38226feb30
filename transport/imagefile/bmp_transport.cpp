// The image-file camera's record, its open and close, start and stop, the
// three emulated registers and its modes.
#include "bmp_util.h"
#include "file_camera.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reason.h"
#include "transport/null/nul_transport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kSource[] = "transport/bmp_transport.c";
const char kCreate[] = "_BMP_create_sensor";

// The fixed part of one emulated register. fill_registers copies it into the sensor's register
// list, and make_sensor takes defaultVal a second time as the live value in the image record.
struct emulated_reg_t {
    const char *uniqueDesc;
    const char *displayName;
    mi_u32 rw;
    mi_u32 mask;
    mi_u32 defaultVal;
};

// Registers 1 and 2 stay nameless until a reader finds the file defines them.
const emulated_reg_t kRegs[3] = {
    {"CHIP_VERSION_REG", "chip_version_reg", MI_RW_READONLY, 0xffff, 0},
    {"", "data_pedestal", MI_RW_READWRITE, 1023, 42},
    {"", "pixel_order", MI_RW_READWRITE, 0xffff, 0},
};

void fill_function_table(_mi_camera_t *cam)
{
    _mi_common_context_t *ctx = cam->context;
    ctx->rawReadSensorRegisters = _BMP_readSensorRegisters;
    ctx->rawWriteSensorRegisters = _BMP_writeSensorRegisters;
    ctx->rawReadRegister = _BMP_readRegister;
    ctx->rawWriteRegister = _BMP_writeRegister;
    ctx->rawReadRegisters = _BMP_readRegisters;
    ctx->rawWriteRegisters = _BMP_writeRegisters;
    cam->startTransport = _BMP_startTransport;
    cam->stopTransport = _BMP_stopTransport;
    _useGenericRegisterSlots(cam);
    cam->grabFrame = _BMP_grabFrame;
    cam->getFrameData = _BMP_getFrameData;
    cam->updateFrameSize = _BMP_updateFrameSize;
    cam->setMode = _BMP_setMode;
    cam->getMode = _BMP_getMode;
}

// The pixel blocks go first, because the image record that points at them is reached only through
// the camera and its context. Both checks are needed before bmp_image may follow cam->context.
void release_camera(_mi_camera_t *cam)
{
    if (cam && cam->context && cam->context->transportData)
        bmp_free_blocks(bmp_image(cam));
    _free_camera_record(cam);
}

// The size passed to file_camera_new makes the transport data a bmp_image_t, the type bmp_image
// later casts it to. A null camera is handed on for the caller to report.
_mi_camera_t *make_camera(const char *path)
{
    static const file_camera_identity_t identity = {"Image File", "BMP", MI_TRANSPORT_IMAGE_FILE};
    _mi_camera_t *cam = file_camera_new(path, identity, sizeof(bmp_image_t));
    if (cam)
        fill_function_table(cam);
    return cam;
}

void fill_registers(_mi_sensor_t *s)
{
    for (int i = 0; i < 3; ++i) {
        _mi_reg_data_t &r = s->regs[i];
        osal_strcpy_s(r.unique_desc, sizeof r.unique_desc, kRegs[i].uniqueDesc);
        osal_strcpy_s(r.display_name, sizeof r.display_name, kRegs[i].displayName);
        r.reg_addr = static_cast<mi_u32>(i);
        r.rw = kRegs[i].rw;
        r.mask = kRegs[i].mask;
        r.default_val = kRegs[i].defaultVal;
        r.addr_span = 1;
        r.datatype = 1;
    }
    s->num_regs = 3;
}

// Gives the camera a sensor with provisional values, 256 x 256 in 8-bit Bayer, which stand until a
// reader calls bmp_set_size and bmp_set_type. It has to run before the load, since the readers
// write into this sensor.
int make_sensor(_mi_camera_t *cam, const char *path)
{
    auto *s = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    auto *regs = static_cast<_mi_reg_data_t *>(calloc(3, sizeof(_mi_reg_data_t)));
    if (!s || !regs) {
        // Either allocation may be the one that failed; free takes a null pointer, so one pair of
        // calls covers both cases. The camera has not been given a sensor yet.
        free(s);
        free(regs);
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, kCreate, __LINE__);
    }
    cam->sensor = s;
    osal_strcpy_s(s->sensor_name, sizeof s->sensor_name, "Bitmap");
    osal_strcpy_s(s->file_name, sizeof s->file_name, path);
    osal_strcpy_s(s->part_number, sizeof s->part_number, file_camera_base_name(path));
    s->sensor_type = 36;
    s->full_width = s->full_height = s->width = s->height = 256;
    // The description parsers give every sensor a zoom of 1; 0 would make the
    // frame-size update switch a Bayer image to a zoom type.
    s->zoom = 1;
    s->pixel_bytes = 1;
    s->pixel_bits = 8;
    s->image_type = MI_BAYER_8;
    s->reg_addr_size = 8;
    s->reg_data_size = 16;
    s->regs = regs;
    fill_registers(s);
    // The live values sit in the image record, apart from the default_val of the descriptors.
    // Register reads and writes touch only these.
    bmp_image_t *img = bmp_image(cam);
    for (int i = 0; i < 3; ++i)
        img->regs[i] = kRegs[i].defaultVal;
    return MI_CAMERA_SUCCESS;
}

} // namespace

// A null or empty path is no error: it answers 0 with a count of 0. A missing count or a missing
// camera array answers 1, as does a file that fails to load. Success stores exactly one camera, in
// cameras[0].
int BMP_Transport_OpenCameras(_mi_camera_t **cameras, int *count, const char *path, const char *)
{
    if (!count)
        return 1;
    *count = 0;
    if (!path || !*path)
        return 0;
    if (!cameras)
        return 1;
    // A longer path would be cut into another file's name.
    if (strlen(path) >= FILE_CAMERA_PATH_SIZE) {
        char reason[80];
        snprintf(reason, sizeof reason, "Image path too long (%zu characters; at most %d)", strlen(path),
                 FILE_CAMERA_PATH_SIZE - 1);
        // For a file of another transport no reason is noted for the user, but the log entry below
        // is made and the open still fails.
        if (!bmp_belongs_elsewhere(path))
            mi_noteReason(reason);
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "Image path too long", kSource, kCreate, __LINE__);
    }
    _mi_camera_t *cam = make_camera(path);
    if (!cam)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, kCreate, __LINE__);
    // The order matters, and || stops at the first failure: bmp_load_with takes the path from the
    // sensor's file_name, so the sensor must exist before the load. On failure the camera is
    // released before it was stored in cameras, so the caller never sees it.
    if (file_camera_check_path(path, kSource, kCreate, __LINE__) != 0 || make_sensor(cam, path) != MI_CAMERA_SUCCESS ||
        _BMP_load_file(cam) != 0) {
        release_camera(cam);
        return 1;
    }
    cameras[0] = cam;
    *count = 1;
    return 0;
}

void BMP_Transport_CloseCameras(int count, _mi_camera_t **cameras)
{
    for (int i = 0; cameras && i < count; ++i)
        release_camera(cameras[i]);
}

// Loads the file again only when both blocks are gone, as they are after _BMP_stopTransport.
// Straight after an open the reader's block is still there, and the start has nothing to do.
int _BMP_startTransport(_mi_camera_t *cam)
{
    bmp_image_t *img = cam->context ? bmp_image(cam) : nullptr;
    if (img && !img->data && !img->wide)
        return _BMP_load_file(cam);
    return 0;
}

// Frees the pixels but keeps the image record, so the next start finds both pointers null and
// loads the file again.
int _BMP_stopTransport(_mi_camera_t *cam)
{
    if (cam->context && bmp_image(cam))
        bmp_free_blocks(bmp_image(cam));
    return 0;
}

// ---- emulated registers ------------------------------------------------------

int _BMP_readRegister(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 *val)
{
    if (mi_valuesMissing(val, 1))
        return MI_CAMERA_ERROR;
    *val = 0;
    // The value was set to 0 above, so another ship address or a register beyond 2 reads as 0 and
    // still reports success.
    if (shipAddr == cam->sensor->ship_addr && regAddr < 3)
        *val = bmp_image(cam)->regs[regAddr];
    return 0;
}

int _BMP_writeRegister(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 val)
{
    // A write to another ship address or beyond register 2 is dropped, and reports success too.
    if (shipAddr == cam->sensor->ship_addr && regAddr < 3)
        bmp_image(cam)->regs[regAddr] = val;
    return 0;
}

// A range may run past the last register: first 1 with count 4 gives registers 1 and 2, then two
// zeros.
int _BMP_readRegisters(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 first, mi_u32 count, mi_u32 *vals)
{
    if (mi_valuesMissing(vals, count))
        return MI_CAMERA_ERROR;
    for (mi_u32 i = 0; i < count; ++i)
        _BMP_readRegister(cam, shipAddr, first + i, &vals[i]);
    return 0;
}

int _BMP_writeRegisters(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 first, mi_u32 count, mi_u32 *vals)
{
    if (mi_valuesMissing(vals, count))
        return MI_CAMERA_ERROR;
    for (mi_u32 i = 0; i < count; ++i)
        _BMP_writeRegister(cam, shipAddr, first + i, vals[i]);
    return 0;
}

// The unnamed argument is ignored. Passing the sensor's own ship address makes the address test in
// _BMP_readRegister match for each register.
int _BMP_readSensorRegisters(_mi_camera_t *cam, mi_u32, mi_u32 first, mi_u32 count, mi_u32 *vals)
{
    return _BMP_readRegisters(cam, cam->sensor->ship_addr, first, count, vals);
}

int _BMP_writeSensorRegisters(_mi_camera_t *cam, mi_u32, mi_u32 first, mi_u32 count, mi_u32 *vals)
{
    return _BMP_writeRegisters(cam, cam->sensor->ship_addr, first, count, vals);
}

// ---- modes and frame size ----------------------------------------------------

int _BMP_setMode(_mi_camera_t *cam, int mode, mi_u32 value)
{
    return _SetMode(cam, mode, value);
}

int _BMP_getMode(_mi_camera_t *cam, int mode, mi_u32 *value)
{
    if (!value)
        return _GetMode(cam, mode, value); // refuses it, as for every mode
    // The size of the data block as it stands, for encoded and plain files alike; 0 after a stop,
    // because bmp_free_blocks clears it.
    if (mode == MI_COMPRESSED_LENGTH) {
        *value = bmp_image(cam)->dataSize;
        return 0;
    }
    if (mode == MI_SIMUL_REG_FRAMEGRAB) {
        *value = 1;
        return 0;
    }
    return _GetMode(cam, mode, value);
}

namespace {

// Encoded files need room for their own bytes, whatever the frame size says.
uint64_t encoded_buffer_size(const bmp_image_t *img, uint64_t width, uint64_t height, uint64_t plain)
{
    // For 640 x 480, a JPEG format gets 2 * 640 * 480 + 4194304 = 4808704 bytes and a PNG 4 * 640
    // * 480 = 1228800, or the size of the data block where that is larger. Any other format keeps
    // the plain size.
    uint64_t size = plain;
    if (img->format == MI_JPEG || img->format == MI_JPEG_SPEEDTAGS || img->format == MI_JPEG_ROT)
        size = bmp_add(bmp_mul3(2, width, height), 4194304);
    else if (img->format == MI_PNG)
        size = bmp_mul3(4, width, height);
    else
        return size;
    return size < img->dataSize ? img->dataSize : size;
}

} // namespace

int _BMP_updateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel)
{
    if (bitsPerClock < 0 || clocksPerPixel < 0)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, "_BMP_updateFrameSize", __LINE__);
    int rc = _NUL_updateFrameSize(cam, width, height, bitsPerClock, clocksPerPixel);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // The sizes are read back from the sensor after _NUL_updateFrameSize has run, not taken from
    // the arguments, so the buffer matches what the sensor now says.
    _mi_sensor_t *s = cam->sensor;
    uint64_t plain = bmp_mul3(s->height, s->width, s->pixel_bytes);
    uint64_t size = encoded_buffer_size(bmp_image(cam), s->width, s->height, plain);
    if (!bmp_fits32(size)) {
        // A size the 32-bit field cannot hold would hand the grab a short buffer.
        s->buffer_size = 0;
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "Frame too large", kSource, "_BMP_updateFrameSize", __LINE__);
    }
    s->buffer_size = static_cast<mi_u32>(size);
    return 0;
}

int _BMP_getFrameData(_mi_camera_t *cam, _mi_frame_data_t *frameData)
{
    if (!frameData || !cam->context || !bmp_image(cam))
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, "_BMP_getFrameData", __LINE__);
    // Entries 0 to 2, 4 to 9 and 404 come from the last grab and entry 3 is set to 0. The other
    // entries of the caller's record keep what they held.
    const _mi_frame_data_t &last = bmp_image(cam)->frameData;
    frameData->data[0] = last.data[0];
    frameData->data[1] = last.data[1];
    frameData->data[2] = last.data[2];
    frameData->data[3] = 0;
    for (int i = 4; i <= 9; ++i)
        frameData->data[i] = last.data[i];
    frameData->data[404] = last.data[404];
    return 0;
}
