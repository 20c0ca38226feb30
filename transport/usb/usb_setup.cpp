// Turning an opened board into a camera, and starting, stopping and closing it.
#include "usb_boardregs.h"
#include "usb_layouts.h"
#include "usb_requests.h"
#include "usb_rxboard.h"

#include "devicelib/mi_modes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns an opened USB handle into a usable camera and later tears it down. _USB_Bulk_InitCamera
// first calls _USB_Bulk_InitContext, which fills the common context and hangs the board context on
// its transportData; it then applies board settings, runs the sensor search and picks the transfer
// size. Later calls fetch that shared board context through usb_board, so USB_Bulk_InitTransport,
// which sets the pixel clocking, needs a camera that is already set up. USB_Bulk_CloseCameras
// releases sensor, board data and contexts in the same order as a failed sensor search does.
const char kSource[] = "transport/usb_bulk.c";
// Stands in the board context until the board reports its own marker, and stays there when the
// vendor data query is skipped.
const unsigned char kDefaultMarker[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xAA};
// Serves both as a transfer limit and as the step by which USB_Bulk_LoadFrame counts its pieces.
constexpr mi_u32 kPiece = 1048576;

// The line comes in as a parameter because a __LINE__ taken in here would be the same for every
// failure.
int fail(int code, int line)
{
    return mi_Errorlog(code, -1, "", kSource, __func__, line);
}

// The notification slots are plain void pointers, so whoever calls through them must cast back to
// the exact function type stored here.
void install_raw_operations(_mi_camera_t *cam)
{
    _mi_common_context_t *ctx = cam->context;
    ctx->rawReadSensorRegisters = USB_Bulk_ReadSensorRegisters;
    ctx->rawWriteSensorRegisters = USB_Bulk_WriteSensorRegisters;
    ctx->rawReadRegister = USB_Bulk_ReadRegister;
    ctx->rawWriteRegister = USB_Bulk_WriteRegister;
    ctx->rawReadRegisters = USB_Bulk_ReadRegisters;
    ctx->rawWriteRegisters = USB_Bulk_WriteRegisters;
    ctx->devNotifyEnable = reinterpret_cast<void *>(USB_Bulk_EnableDeviceNotification);
    ctx->devNotifyMatchChange = reinterpret_cast<void *>(USB_Bulk_MatchDevChangeMsg);
    ctx->devNotifyDisable = reinterpret_cast<void *>(USB_Bulk_DisableDeviceNotification);
    ctx->hwBufferingHook = USB_Bulk_SetHardwareBuffering;
    ctx->hwUnswizzleHook = USB_Bulk_SetHardwareUnswizzle;
    ctx->deviceName = USB_Bulk_GetDeviceName;
}

// calloc clears the whole structure, so only the defaults that differ from zero are set. They
// matter when _USB_Bulk_GetVendorData is not run. Returns null when memory runs out, and the
// caller must check for it.
usb_bulk_context_t *make_board_context(_mi_camera_t *cam, int driverType, const char *driverName)
{
    auto *bc = static_cast<usb_bulk_context_t *>(calloc(1, sizeof(usb_bulk_context_t)));
    if (!bc)
        return nullptr;
    bc->driverType = driverType;
    // A null name becomes an empty string, and a name too long for the field is cut but still
    // terminated.
    snprintf(bc->driverName, sizeof bc->driverName, "%s", driverName ? driverName : "");
    bc->usbVersion = 2;
    bc->packetSize = 1024;
    bc->markerPacketSize = 512;
    bc->markerSize = sizeof kDefaultMarker;
    memcpy(bc->marker, kDefaultMarker, sizeof kDefaultMarker);
    bc->grabTimeout = 5000;
    bc->camera = cam;
    return bc;
}

// Releases the board context and the common context, closing the board.
void free_contexts(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (bc) {
        _MILIBUSB_StopTransport(bc);
        // A null drvinfo means there is nothing left to close here; _USB_Bulk_InitContext relies
        // on this after closing the handle itself.
        if (bc->drvinfo)
            _MILIBUSB_FreeDriverInfo(bc);
        free(bc);
        // Cleared so that usb_board yields null instead of a dangling pointer while the common
        // context is being released.
        cam->context->transportData = nullptr;
    }
    _free_common_context(cam);
}

// The low byte comes first, so the answer 0x00, 0x04 gives 0x0400, or 1024. On failure *out is
// left as the caller set it.
int read_u16_le(_mi_camera_t *cam, int request, mi_u32 *out)
{
    unsigned char b[2] = {};
    int r = usb_vr(cam, request, USB_DIR_IN, 0, 0, 2, b);
    if (!r)
        *out = b[0] | (b[1] << 8);
    return r;
}

void take_firmware_version(_mi_camera_t *cam, usb_bulk_context_t *bc)
{
    mi_u32 v = 0;
    // Only the low 16 bits are replaced: 0x00120003 with an answer of 0x000C becomes 0x0012000C. A
    // failed request keeps the value already there, and opening goes on.
    if (bc->productId == MI_PALLET_3 && read_u16_le(cam, VR_FW_VERSION, &v) == MI_CAMERA_SUCCESS)
        bc->firmware = (bc->firmware & 0xFFFF0000u) | v;
    cam->firmware_version = static_cast<int32_t>(bc->firmware);
}

void write_driver_info(_mi_camera_t *cam, const usb_bulk_context_t *bc)
{
    const char *suffix = "";
    if (bc->vendorId == MI_USB_VENDOR_IDS[0])
        suffix = " (Norvane Imaging)";
    else if (bc->vendorId == MI_USB_VENDOR_IDS[1])
        suffix = " (Norvane Imaging, earlier boards)";
    snprintf(cam->context->driverInfo, sizeof cam->context->driverInfo, "%s (%d.%d.%d.%d) - VendorID: 0x%04X%s", "", 0,
             0, 0, 0, bc->vendorId, suffix);
}

// The boards whose co-processor FPGA needs its bridge opened first.
void init_coprocessor_fpga(_mi_camera_t *cam, const char *path)
{
    struct pair_t {
        mi_u32 addr, value;
    };
    static const pair_t kZam[2] = {{0xF03C, 0x82000}, {0xE004, 0x378}};
    static const pair_t kNev[2] = {{0xF038, 0x260000}, {0xE054, 1}};
    const pair_t *pairs = nullptr;
    int times = 0;
    // The name may stand anywhere in the path, but letter case must match. Paths that match
    // neither group leave the bridge alone.
    if (strstr(path, "zAM1-FPGA") || strstr(path, "ZAM-HD-FPGA") || strstr(path, "QUENDAR-FPGA"))
        pairs = kZam, times = 4;
    else if (strstr(path, "ZAM2") || strstr(path, "NEVRAK") || strstr(path, "PRAXEL"))
        pairs = kNev, times = 2;
    if (!pairs)
        return;
    // These addresses and values do not fit the usual 8-bit address and 16-bit data sizes, so
    // wider ones are set for the writes and the usual ones put back afterwards.
    usb_set_thread_sizes(cam, 16, 32);
    // The two writes alternate, so the first group sends its pair four times over, eight writes in
    // all. Results are not checked, so a failed write does not stop the camera from opening.
    for (int t = 0; t < times; ++t)
        for (int i = 0; i < 2; ++i)
            USB_Bulk_WriteRegister(cam, 0x78, pairs[i].addr, pairs[i].value);
    usb_set_thread_sizes(cam, 8, 16);
}

void set_memory_size(_mi_camera_t *cam, usb_bulk_context_t *bc)
{
    switch (cam->product_id) {
    case MI_PALLET_2:
        bc->memoryMiB = cam->product_version > 175 ? 16 : 0;
        break;
    case MI_QUARRY:
    case MI_QUARRY_XL:
    case MI_PALLET_2X:
        bc->memoryMiB = 64;
        break;
    case MI_PALLET_3: {
        mi_u32 big = 0;
        // If the read leaves the variable untouched it stays zero, and the board counts as having
        // 128 MiB.
        _readSomeBitfield(cam, 0, "ControlReg6", "SDRAMSize", &big);
        bc->memoryMiB = big ? 512 : 128;
        break;
    }
    default:
        bc->memoryMiB = 0;
    }
}

void probe_receiver_addresses(_mi_camera_t *cam)
{
    // The probes use 8-bit data; the sizes go back to 8/16 before the clock mode is touched.
    usb_set_thread_sizes(cam, 8, 8);
    mi_u32 v = 0;
    // Only whether the address answers is kept; the value read is thrown away.
    cam->context->rxFlagE0 = USB_Bulk_ReadRegister(cam, 0xE0, 1, &v) == MI_CAMERA_SUCCESS;
    cam->context->rxFlagE6 = USB_Bulk_ReadRegister(cam, 0xE6, 1, &v) == MI_CAMERA_SUCCESS;
    usb_set_thread_sizes(cam, 8, 16);
    mi_u32 freq = 0;
    // A frequency is written only when the mode can be read and reports zero, so a clock that is
    // already running keeps its setting.
    if (mi_getMode(cam, MI_OUTPUT_CLOCK_FREQ, &freq) == MI_CAMERA_SUCCESS && freq == 0)
        mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, 8000000);
    // The clock chips leave their own sizes behind; a new camera starts at 8/16.
    _SetMode(cam, MI_REG_ADDR_SIZE, 8);
    _SetMode(cam, MI_REG_DATA_SIZE, 16);
}

// Must run after the product id is known and before the sensor search, since it powers and
// configures what the search will talk to.
void board_settings(_mi_camera_t *cam, usb_bulk_context_t *bc)
{
    set_memory_size(cam, bc);
    int pid = cam->product_id;
    if (pid == MI_PALLET_3) {
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        if (_someBitfield(cam, 0, "ControlReg1", "FX3InterfaceMode"))
            _writeSomeBitfield(cam, 0, "ControlReg1", "FX3InterfaceMode", 1);
    }
    if (pid == MI_NODSKI)
        usb_vr(cam, VR_POWER_SENSOR, USB_DIR_OUT, 1, 0, 0, nullptr);
    if (pid == MI_PALLET_2 || pid == MI_PALLET_2X || pid == MI_PALLET_3) {
        probe_receiver_addresses(cam);
        _USB_Bulk_GetRxBoardType(cam);
        // The mode is looked up only for stereo board type 2; other types skip that step.
        if (_USB_Bulk_GetStereoBoardType(cam) == 2)
            _USB_Bulk_GetStereoBoardMode(cam);
    }
}

// The identification step: the device library's sensor search fills the
// camera's sensor and the transport's view of it.
int identify_sensor(_mi_camera_t *cam, const char *sensorData)
{
    // Without a registered search this counts as success and the camera may open with no sensor,
    // which is why later code tests cam->sensor for null.
    if (!gUsbDevlib.getSensor)
        return MI_CAMERA_SUCCESS;
    return gUsbDevlib.getSensor(cam, sensorData);
}

void name_transport(_mi_camera_t *cam, const usb_bulk_context_t *bc)
{
    const char *name = bc->usbVersion == 3 ? "USB 3.0" : bc->usbVersion == 2 ? "USB 2.0" : "USB 1.X";
    snprintf(cam->transport_name, sizeof cam->transport_name, "%s", name);
    cam->transport_type = MI_TRANSPORT_USB;
    mi_u32 def = 0;
    // The default unswizzle mode is applied only when there is a sensor and the default can be
    // read; otherwise the current mode stands.
    if (cam->sensor && mi_getMode(cam, MI_SW_UNSWIZZLE_DEFAULT, &def) == MI_CAMERA_SUCCESS)
        mi_setMode(cam, MI_SW_UNSWIZZLE_MODE, def);
}

void free_board_data(_mi_camera_t *cam)
{
    if (gUsbDevlib.freeBoardData)
        gUsbDevlib.freeBoardData(cam);
}

// Polarity onto the board; the receiver boards' own forms belong to them.
int update_clock_polarity(_mi_camera_t *cam)
{
    mi_u32 p = cam->context->pixclkPolarity;
    int pid = cam->product_id;
    // The first test is a numeric range, so changing the order of the product ids changes which
    // boards take this path.
    if ((pid >= MI_QUARRY && pid <= MI_PALLET_2X) || (pid == MI_PALLET_2 && cam->product_version >= 176)) {
        mi_u32 v = 0;
        int demo = usb_demo_chip(cam);
        if (int r = _readSomeRegister(cam, demo, "FORMAT_CONTROL_REG", &v))
            return r;
        // Only bit 0 changes: a register of 0x1003 with polarity 0 is written back as 0x1002.
        // Masking the polarity keeps a larger value from spilling into the other bits.
        return _writeSomeRegister(cam, demo, "FORMAT_CONTROL_REG", (v & ~1u) | (p & 1));
    }
    if (pid == MI_PALLET_3) {
        // The receiver samples on the other edge when told to invert.
        mi_u32 t = usb_board(cam)->rxBoardType;
        if (t == USB_RX_TELDRA_HXLCX || t == USB_RX_FOSTREL)
            return _writeRxBitfield(cam, "ParallelControls", "InvertClk", !p);
        if (t == USB_RX_PALLET3)
            return _writeSomeBitfield(cam, usb_demo_chip(cam), "ParallelControls", "InvertClk", !p);
        // Receiver boards other than those above get no write and still report success.
        return MI_CAMERA_SUCCESS;
    }
    // Reached only for product versions below 176, because newer ones were handled by the register
    // path above.
    if (pid == MI_PALLET_2)
        return MI_CAMERA_SUCCESS;
    return usb_vr(cam, VR_PIXCLK_CONFIG, USB_DIR_OUT, static_cast<int>(p), 0, 0, nullptr);
}

} // namespace

// Asks for the USB generation, both packet sizes and the marker size, and then for the marker
// itself. The generation is stored at once, while the sizes are held in locals until all of them
// have passed the checks.
int _USB_Bulk_GetVendorData(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    unsigned char gen = 0;
    if (int r = usb_vr(cam, VR_USB_VERSION, USB_DIR_IN, 0, 0, 1, &gen))
        return r;
    if (gen != 2 && gen != 3)
        return MI_CAMERA_ERROR;
    bc->usbVersion = gen;
    mi_u32 packet = 0, eofPacket = 0, markerSize = 0;
    if (int r = read_u16_le(cam, VR_MAX_PKT_SIZE, &packet))
        return r;
    if (int r = read_u16_le(cam, VR_MARKER_PKT_SIZE, &eofPacket))
        return r;
    if (int r = read_u16_le(cam, VR_MARKER_SIZE, &markerSize))
        return r;
    // The frame arithmetic divides by the packet size, the marker must fit its
    // field and the end-of-frame packet must hold the marker and the byte count.
    if (packet == 0 || markerSize > USB_EOF_MAX_MARKER || eofPacket < 256 || markerSize > eofPacket)
        return fail(MI_CAMERA_ERROR, __LINE__);
    // Storing only now means that a refused answer leaves the earlier sizes in place.
    bc->packetSize = packet;
    bc->markerPacketSize = eofPacket;
    bc->markerSize = markerSize;
    // A board without a marker is accepted; the default marker bytes remain in the field, but the
    // stored size of zero says that none count.
    if (markerSize == 0)
        return MI_CAMERA_SUCCESS;
    // The request needs the full marker length, so a short answer is an error.
    return usb_vr(cam, VR_MARKER, USB_DIR_IN, 0, 0, static_cast<int>(markerSize), bc->marker);
}

// Takes over the handle: on each failure path the board is closed and the contexts are freed,
// while the camera structure itself stays with the caller.
int _USB_Bulk_InitContext(_mi_camera_t *cam, int driverType, void *handle, int, int, const char *driverName,
                          int skipVendorData)
{
    _init_common_context(cam);
    install_raw_operations(cam);
    usb_bulk_context_t *bc = make_board_context(cam, driverType, driverName);
    cam->context->transportData = bc;
    // If the board context could not be allocated, free_contexts finds none and releases just the
    // common context, so the handle has to be closed here.
    if (!bc || !_MILIBUSB_InitDriverInfo(bc, handle)) {
        if (bc) // the board is closed and its library reference given back
            bc->drvinfo = nullptr;
        _MILIBUSB_CloseHandle(handle);
        free_contexts(cam);
        return fail(MI_CAMERA_ERROR, __LINE__);
    }
    // The ids must be read first, because the firmware step chooses its request by product id.
    _MILIBUSB_get_vid_pid(bc);
    cam->product_id = static_cast<int32_t>(bc->productId);
    take_firmware_version(cam, bc);
    if (!skipVendorData && _USB_Bulk_GetVendorData(cam) != MI_CAMERA_SUCCESS) {
        free_contexts(cam);
        return fail(MI_CAMERA_ERROR, __LINE__);
    }
    write_driver_info(cam, bc);
    return MI_CAMERA_SUCCESS;
}

// An empty or null sensorData opens the board bare: the vendor data query, the board settings and
// the sensor search are all skipped, and the defaults from make_board_context remain.
int _USB_Bulk_InitCamera(_mi_camera_t *cam, int driverType, void *handle, int, int, const char *driverName,
                         const char *sensorData)
{
    const char *path = sensorData ? sensorData : "";
    if (_USB_Bulk_InitContext(cam, driverType, handle, 0, 0, driverName, path[0] == 0))
        return fail(MI_CAMERA_ERROR, __LINE__);
    usb_bulk_context_t *bc = usb_board(cam);
    cam->firmware_version = static_cast<int32_t>(bc->firmware);
    // Comes before the board settings and the sensor search, which may need to reach chips behind
    // that bridge.
    init_coprocessor_fpga(cam, path);
    if (gUsbDevlib.initBoardData)
        gUsbDevlib.initBoardData(cam, cam->product_id, path);
    if (path[0]) {
        board_settings(cam, bc);
        // On failure the contexts go last, since they hold the connection and the state the other
        // two releases may still look at.
        if (int r = identify_sensor(cam, path)) {
            _freeSensor(cam);
            free_board_data(cam);
            free_contexts(cam);
            return fail(r, __LINE__);
        }
    }
    // Waits until after the sensor search because for two products the size depends on the
    // sensor's dimensions.
    bc->maxTransfer = get_max_transfer_size(cam);
    cam->context->maxTransferSize = bc->maxTransfer;
    name_transport(cam, bc);
    return MI_CAMERA_SUCCESS;
}

mi_u32 get_max_transfer_size(_mi_camera_t *cam)
{
    switch (cam->product_id) {
    case MI_TORMUL:
    case MI_PALLET_2:
    case MI_QUARRY:
    case MI_QUARRY_XL:
    case MI_PALLET_2X:
    case MI_PALLET_3:
        return kPiece;
    case MI_PALLET_1A:
    case MI_SKELDOR: {
        const _mi_sensor_t *s = cam->sensor;
        // The product is formed in 64 bits so that it cannot wrap. A 2400 x 1800 sensor has
        // exactly 4320000 pixels and still gets 6720000; 2560 x 1920 exceeds the limit and gets
        // kPiece.
        if (s)
            return static_cast<uint64_t>(s->full_width) * s->full_height <= 4320000 ? 6720000 : kPiece;
        return 6720000;
    }
    default:
        return 6720000;
    }
}

int USB_Bulk_InitTransport(_mi_camera_t *cam, int bitsPerClock, int clocksPerPixel, int polarity, int pad, int noReset)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (_MILIBUSB_CheckDriverOpen(bc))
        return fail(MI_CAMERA_ERROR, __LINE__);
    _SetMode(cam, MI_BITS_PER_CLOCK, static_cast<mi_u32>(bitsPerClock));
    _SetMode(cam, MI_CLOCKS_PER_PIXEL, static_cast<mi_u32>(clocksPerPixel));
    _SetMode(cam, MI_PIXCLK_POLARITY, static_cast<mi_u32>(polarity));
    bc->pad = static_cast<mi_u32>(pad);
    // The flag is set by a nonzero pad and not cleared here, so a later call with zero leaves it
    // standing.
    if (pad)
        bc->padGiven = 1;
    // The modes are already stored at this point; only the two requests to the board are left out.
    if (noReset)
        return MI_CAMERA_SUCCESS;
    // The polarity request is sent only if this one succeeds, and the first error is what the
    // caller gets.
    int r = usb_vr(cam, VR_BYTE_WORD, USB_DIR_OUT, bitsPerClock, 0, 0, nullptr);
    if (r == MI_CAMERA_SUCCESS)
        r = usb_vr(cam, VR_PIXCLK_CONFIG, USB_DIR_OUT, polarity, 0, 0, nullptr);
    return r;
}

// Reports success even without a board context, so it can be called on a camera that was never
// fully opened.
int USB_Bulk_StopTransport(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (bc)
        _MILIBUSB_StopTransport(bc);
    return MI_CAMERA_SUCCESS;
}

// Frees the camera structures as well as their contents, so they must come from the malloc family,
// and other pointers to them are invalid afterwards.
void USB_Bulk_CloseCameras(int count, _mi_camera_t **cameras)
{
    for (int i = 0; i < count; ++i) {
        _mi_camera_t *cam = cameras[i];
        if (!cam)
            continue;
        _freeSensor(cam);
        free_board_data(cam);
        if (cam->context)
            free_contexts(cam);
        free(cam->usb_ext);
        free(cam);
        // Emptying the slot lets a second call with the same array skip this camera.
        cameras[i] = nullptr;
    }
}

// The returned pointer lies inside the board context and is valid only until that context is
// freed.
const char *USB_Bulk_GetDeviceName(_mi_camera_t *cam)
{
    const usb_bulk_context_t *bc = usb_board(cam);
    return bc ? bc->driverName : "";
}

// A camera without a libusb board gets an error here, whereas disabling and matching answer zero
// in the same case.
int USB_Bulk_EnableDeviceNotification(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    return bc && bc->driverType == USB_DRIVER_LIBUSB ? _MILIBUSB_EnableDeviceNotification(bc) : MI_CAMERA_ERROR;
}

int USB_Bulk_DisableDeviceNotification(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    return bc && bc->driverType == USB_DRIVER_LIBUSB ? _MILIBUSB_DisableDeviceNotification(bc) : 0;
}

int USB_Bulk_MatchDevChangeMsg(_mi_camera_t *cam)
{
    usb_bulk_context_t *bc = usb_board(cam);
    return bc && bc->driverType == USB_DRIVER_LIBUSB ? _MILIBUSB_MatchDevChangeMsg(bc) : 0;
}

int USB_Bulk_LoadFrame(_mi_camera_t *cam, const unsigned char *, mi_u32 length)
{
    usb_bulk_context_t *bc = usb_board(cam);
    // A started piece counts as a whole one: 2500000 bytes take three calls, and a length of zero
    // succeeds without any. The first failing call ends the loop.
    for (mi_u32 done = 0; done < length; done += kPiece)
        if (!bc || _MILIBUSB_LoadFrame(bc) == 0)
            return MI_CAMERA_ERROR;
    return MI_CAMERA_SUCCESS;
}

int _updateClockPolarity(_mi_camera_t *cam)
{
    return update_clock_polarity(cam);
}
