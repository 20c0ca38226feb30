// Finding, opening and talking to the maker's boards through the USB table.
#include "usb_bulk.h"
#include "usb_devlib.h"
#include "usb_io.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_probe.h"

#include <cstdlib>

// Finds the maker's boards through the usb_io() table, makes one camera for each board that opens,
// and carries that camera's transfers afterwards. open_cameras drives the probe: for each index it
// takes a reference on the shared USB context, opens the board into milibusb_drvinfo_tmp and lets
// open_one_camera build the camera. _MILIBUSB_InitDriverInfo then copies that shared record, so
// two probes must not run at once. A camera can later close and reopen its handle without giving
// up its context reference.
milibusb_drvinfo_t milibusb_drvinfo_tmp;

namespace {

void *usb_ctx;
// Holders of usb_ctx: the context is made when this leaves 0 and torn down when it comes back to
// 0.
unsigned ncnt;

const char kSource[] = "transport/milibusb.c";

int log_usb_error(const char *text, const char *function, int line)
{
    return mi_Errorlog(MI_CAMERA_ERROR, -1, text, kSource, function, line);
}

bool is_maker_board(const usb_dev_ids_t &d)
{
    return d.descriptorOk && (d.vendor == MI_USB_VENDOR_IDS[0] || d.vendor == MI_USB_VENDOR_IDS[1]);
}

// Opens the index-th of the maker's boards in the list; fills the record when
// the board is there, whether or not it opens.
void *open_nth_board(const usb_dev_list_t &list, int index, milibusb_drvinfo_t *record)
{
    int seen = 0;
    for (int i = 0; i < list.count; ++i) {
        const usb_dev_ids_t &d = list.devices[i];
        // seen++ runs only for the maker's boards, so index counts those alone. With a hub, board
        // A and board B in the list, index 1 skips the hub uncounted, passes A (0 is not 1) and
        // opens B.
        if (!is_maker_board(d) || seen++ != index)
            continue;
        record->index = index;
        record->vendorId = d.vendor;
        record->productId = d.product;
        record->release = d.release;
        void *handle = nullptr;
        if (usb_io()->open(d.device, &handle) < 0 || !handle) {
            log_usb_error("libusb_open() returns < 0, exit error", "_bOpenLibUSBDev", __LINE__);
            return nullptr;
        }
        return handle;
    }
    return nullptr;
}

// Slots left for new cameras: the system holds 50 in all.
int free_camera_slots()
{
    int left = MI_MAX_CAMERAS - _registry_camera_count();
    return left > 0 ? left : 0;
}

void fill_function_table(_mi_camera_t *cam)
{
    cam->startTransport = USB_Bulk_StartTransport;
    cam->stopTransport = USB_Bulk_StopTransport;
    // The library's locking wrappers reach the raw functions in the context.
    _useGenericRegisterSlots(cam);
    cam->grabFrame = USB_Bulk_GrabFrame;
    cam->getFrameData = USB_Bulk_GetFrameData;
    cam->updateFrameSize = USB_Bulk_UpdateFrameSize;
    cam->updateBufferSize = USB_Bulk_UpdateBufferSize;
    cam->setMode = USB_Bulk_SetMode;
    cam->getMode = USB_Bulk_GetMode;
    cam->initTransport = USB_Bulk_InitTransport;
}

// The entries are stored as void pointers, so a caller must cast each one back to its exact
// signature before calling it.
mi_usb_ext_ops_t *make_ext_ops()
{
    auto *ops = static_cast<mi_usb_ext_ops_t *>(calloc(1, sizeof(mi_usb_ext_ops_t)));
    if (!ops)
        return nullptr;
    ops->USB_Bulk_SendVRCommand = reinterpret_cast<void *>(USB_Bulk_SendVRCommand);
    ops->USB_Bulk_ReadXDATAMemory = reinterpret_cast<void *>(USB_Bulk_ReadXDATAMemory);
    ops->USB_Bulk_WriteXDATAMemory = reinterpret_cast<void *>(USB_Bulk_WriteXDATAMemory);
    ops->USB_Bulk_Read8051Memory = reinterpret_cast<void *>(USB_Bulk_Read8051Memory);
    ops->USB_Bulk_Write8051Memory = reinterpret_cast<void *>(USB_Bulk_Write8051Memory);
    ops->USB_Bulk_ReadSFR = reinterpret_cast<void *>(USB_Bulk_ReadSFR);
    ops->USB_Bulk_WriteSFR = reinterpret_cast<void *>(USB_Bulk_WriteSFR);
    ops->USB_Bulk_LoadFrame = reinterpret_cast<void *>(USB_Bulk_LoadFrame);
    return ops;
}

// Sets up the board just opened; 0 and the camera in *out, or the failure.
int open_one_camera(void *handle, const char *sensorData, _mi_camera_t **out)
{
    auto *cam = static_cast<_mi_camera_t *>(calloc(1, sizeof(_mi_camera_t)));
    if (!cam) {
        // Besides closing the handle, this gives back the context reference that open_cameras took
        // for the board.
        _MILIBUSB_CloseHandle(handle);
        return MI_CAMERA_ERROR;
    }
    fill_function_table(cam);
    int r = _USB_Bulk_InitCamera(cam, USB_DRIVER_LIBUSB, handle, 0, 0, "mi_libusb", sensorData);
    // The table is made only once initialisation has succeeded. If that allocation fails the
    // camera is already fully set up and has to go through USB_Bulk_CloseCameras, while a failed
    // initialisation leaves only the bare structure to free.
    if (r == MI_CAMERA_SUCCESS && !(cam->usb_ext = make_ext_ops())) {
        USB_Bulk_CloseCameras(1, &cam);
        return MI_CAMERA_ERROR;
    }
    if (r != MI_CAMERA_SUCCESS) {
        free(cam);
        return r;
    }
    usb_board(cam)->drvinfo->flag = 0;
    USB_Bulk_StopTransport(cam);
    *out = cam;
    return MI_CAMERA_SUCCESS;
}

} // namespace

// A non-zero take acquires the context, zero releases it. The count goes up even when init fails,
// so a failed take must be paired with a release too; a release at count 0 does nothing.
bool _MILIBUSB_init_lusb(int take)
{
    if (!take) {
        if (ncnt > 0 && --ncnt == 0 && usb_ctx) {
            usb_io()->exit(usb_ctx);
            usb_ctx = nullptr;
        }
        return true;
    }
    bool ok = true;
    if (ncnt == 0)
        ok = usb_io()->init(&usb_ctx) == 0;
    ++ncnt;
    return ok;
}

bool _bOpenLibUSBDev(int index, void **handle, milibusb_drvinfo_t *record)
{
    *handle = nullptr;
    usb_dev_list_t list{};
    // The comma discards the logger's result, so the function returns false.
    if (usb_io()->get_device_list(usb_ctx, &list) < 0)
        return log_usb_error("libusb_get_device_list() returns < 0, exit error", __func__, __LINE__), false;
    // The device pointers belong to the list, so the board has to be opened before the list is
    // freed.
    void *h = open_nth_board(list, index, record);
    usb_io()->free_device_list(&list);
    // Transfers need interface 0. If it cannot be claimed the handle is closed again, and the
    // caller gets null and false.
    if (h && usb_io()->claim_interface(h, 0) < 0) {
        usb_io()->close(h);
        h = nullptr;
        log_usb_error("libusb_claim_interface returns < 0, exit error", __func__, __LINE__);
    }
    *handle = h;
    return h != nullptr;
}

// Does nothing when the handle is already open. Otherwise the board is looked up again by its
// index among the maker's boards present now, not by a stored device pointer.
int _MILIBUSB_StartTransport(usb_bulk_context_t *bc)
{
    milibusb_drvinfo_t *d = bc->drvinfo;
    if (!d)
        return MI_CAMERA_ERROR;
    if (d->handle)
        return MI_CAMERA_SUCCESS;
    // A scratch copy takes what the lookup writes, so the camera's own record changes only in its
    // handle.
    milibusb_drvinfo_t found = *d;
    void *h = nullptr;
    if (!_bOpenLibUSBDev(d->index, &h, &found))
        return MI_CAMERA_ERROR;
    d->handle = h;
    return MI_CAMERA_SUCCESS;
}

// Clearing the handle makes a second stop harmless, makes _MILIBUSB_CheckDriverOpen fail and lets
// a later start reopen the board. The record and the context reference stay.
int _MILIBUSB_StopTransport(usb_bulk_context_t *bc)
{
    if (bc->drvinfo && bc->drvinfo->handle) {
        usb_io()->close(bc->drvinfo->handle);
        bc->drvinfo->handle = nullptr;
    }
    return MI_CAMERA_SUCCESS;
}

int _MILIBUSB_CheckDriverOpen(usb_bulk_context_t *bc)
{
    return bc && bc->drvinfo && bc->drvinfo->handle ? MI_CAMERA_SUCCESS : MI_CAMERA_ERROR;
}

// Must run while milibusb_drvinfo_tmp still describes the board just opened, because open_cameras
// clears it for the next index. The context owns the copy until _MILIBUSB_FreeDriverInfo.
milibusb_drvinfo_t *_MILIBUSB_InitDriverInfo(usb_bulk_context_t *bc, void *handle)
{
    auto *d = static_cast<milibusb_drvinfo_t *>(calloc(1, sizeof(milibusb_drvinfo_t)));
    if (!d)
        return nullptr;
    *d = milibusb_drvinfo_tmp;
    d->handle = handle;
    d->flag = 0;
    bc->drvinfo = d;
    return d;
}

// Does not close the handle, so the transport must be stopped first. It also drops the context
// reference held for this camera, so call it once per camera.
void _MILIBUSB_FreeDriverInfo(usb_bulk_context_t *bc)
{
    free(bc->drvinfo);
    bc->drvinfo = nullptr;
    _MILIBUSB_init_lusb(0);
}

void _MILIBUSB_CloseHandle(void *handle)
{
    if (handle)
        usb_io()->close(handle);
    _MILIBUSB_init_lusb(0);
}

int _MILIBUSB_get_vid_pid(usb_bulk_context_t *bc)
{
    bc->vendorId = bc->drvinfo->vendorId;
    bc->productId = bc->drvinfo->productId;
    // Product id in the high half, release in the low half: product 0x1234 with release 0x0100
    // gives 0x12340100.
    bc->firmware = (bc->drvinfo->productId << 16) | (bc->drvinfo->release & 0xFFFF);
    return MI_CAMERA_SUCCESS;
}

int _MILIBUSB_SendVRCommand(usb_bulk_context_t *bc, int request, int direction, int value, int index, int length,
                            unsigned char *data, int *transferred)
{
    if (_MILIBUSB_CheckDriverOpen(bc) != MI_CAMERA_SUCCESS)
        return MI_CAMERA_ERROR;
    // Bit 7 marks a transfer from device to host, and the request type depends on the product: a
    // read is 0xC0 on MI_PALLET_3 and 0xA0 on other boards.
    uint8_t type = (direction ? 0x80 : 0x00) | (bc->productId == MI_PALLET_3 ? 0x40 : 0x20);
    *transferred = usb_io()->control_transfer(bc->drvinfo->handle, type, static_cast<uint8_t>(request),
                                              static_cast<uint16_t>(value), static_cast<uint16_t>(index), data,
                                              static_cast<uint16_t>(length), 500);
    // Success means only that the driver was open. The transfer's own result, a negative error
    // included, is in *transferred, and callers must look there.
    return MI_CAMERA_SUCCESS;
}

bool _MILIBUSB_GrabFrame(usb_bulk_context_t *bc, unsigned char *buffer, int length, int *transferred)
{
    *transferred = 0;
    if (_MILIBUSB_CheckDriverOpen(bc) != MI_CAMERA_SUCCESS)
        return false;
    int r = usb_io()->bulk_transfer(bc->drvinfo->handle, 0x82, buffer, length, transferred, 800);
    if (*transferred < 0 || *transferred > length)
        *transferred = 0; // a back end must never claim more than it was given room for
    // Bytes that arrive with an error code, as on a timeout, still count as a failed grab, though
    // *transferred reports them.
    return r == 0 && *transferred > 0;
}

int _MILIBUSB_LoadFrame(usb_bulk_context_t *)
{
    return 0;
}

int _MILIBUSB_EnableDeviceNotification(usb_bulk_context_t *)
{
    return MI_CAMERA_NOT_SUPPORTED;
}

int _MILIBUSB_DisableDeviceNotification(usb_bulk_context_t *)
{
    return MI_CAMERA_NOT_SUPPORTED;
}

int _MILIBUSB_MatchDevChangeMsg(usb_bulk_context_t *)
{
    return 0;
}

namespace {

// Stops when the slots are full or at the first index that does not open. The result is that of
// the last camera tried, or MI_CAMERA_ERROR when none was, so *count, not the result, tells how
// many cameras were made.
int open_cameras(_mi_camera_t **cameras, int *count, const char *sensorData, int slots)
{
    *count = 0;
    int last = MI_CAMERA_ERROR;
    for (int i = 0; *count < slots; ++i) {
        // Each pass takes its own context reference. A camera that is made keeps it; the early
        // exits below give it back.
        if (!_MILIBUSB_init_lusb(1)) {
            _MILIBUSB_init_lusb(0);
            return MI_CAMERA_ERROR;
        }
        milibusb_drvinfo_tmp = milibusb_drvinfo_t{};
        void *handle = nullptr;
        if (!_bOpenLibUSBDev(i, &handle, &milibusb_drvinfo_tmp)) {
            _MILIBUSB_init_lusb(0);
            return last;
        }
        _mi_camera_t *cam = nullptr;
        last = open_one_camera(handle, sensorData ? sensorData : "", &cam);
        if (last == MI_CAMERA_SUCCESS)
            cameras[(*count)++] = cam;
    }
    return last;
}

} // namespace

int _MILIBUSB_OpenCameras(_mi_camera_t **cameras, int *count, const char *sensorData)
{
    return open_cameras(cameras, count, sensorData, free_camera_slots());
}

// The probe hands over the room it has left for cameras in *count.
int _MILIBUSB_OpenCamerasRow(_mi_camera_t **cameras, int *count, const char *sensorData, const char *)
{
    usb_devlib_defaults();
    // *count must be read before open_cameras sets it to 0. With 48 cameras registered and *count
    // at 10, the room is min(2, 10) = 2.
    int room = free_camera_slots();
    if (*count < room)
        room = *count;
    return open_cameras(cameras, count, sensorData, room);
}
