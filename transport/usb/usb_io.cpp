/*
 * Fills the usb_io_t table with thin adapters over libusb-1.0 and holds the single pointer through
 * which callers reach the table in force. Contexts, devices and handles cross the table as void
 * pointers, and each adapter casts them back to the libusb type. Control runs from init, whose
 * context goes to get_device_list and exit, through open, which takes a device from that list, to
 * the claim and transfer calls on the handle until close.
 */
#include "usb_io.h"

#include <libusb.h>

#include <cstdlib>

namespace {

int lu_init(void **ctx)
{
    libusb_context *c = nullptr;
    int r = libusb_init(&c);
    *ctx = r == 0 ? c : nullptr;
    return r;
}

void lu_exit(void *ctx)
{
    libusb_exit(static_cast<libusb_context *>(ctx));
}

int lu_get_device_list(void *ctx, usb_dev_list_t *list)
{
    libusb_device **devs = nullptr;
    ssize_t n = libusb_get_device_list(static_cast<libusb_context *>(ctx), &devs);
    *list = usb_dev_list_t{0, nullptr, nullptr};
    // The list is already empty here, so passing it to lu_free_device_list after a failure does
    // nothing.
    if (n < 0)
        return static_cast<int>(n);
    // calloc may answer null for a zero count, which would look like lack of memory; asking for at
    // least one entry keeps an empty bus a success with count 0.
    auto *ids = static_cast<usb_dev_ids_t *>(calloc(n > 0 ? n : 1, sizeof(usb_dev_ids_t)));
    if (!ids) {
        libusb_free_device_list(devs, 1);
        return LIBUSB_ERROR_NO_MEM;
    }
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        ids[i].device = devs[i];
        ids[i].descriptorOk = libusb_get_device_descriptor(devs[i], &d) >= 0;
        ids[i].vendor = d.idVendor;
        ids[i].product = d.idProduct;
        ids[i].release = d.bcdDevice;
    }
    *list = usb_dev_list_t{static_cast<int>(n), ids, devs};
    return static_cast<int>(n);
}

void lu_free_device_list(usb_dev_list_t *list)
{
    // The 1 also drops the list's reference to each device, so devices must be opened before this
    // call; an open handle holds its own reference.
    if (list->priv)
        libusb_free_device_list(static_cast<libusb_device **>(list->priv), 1);
    free(list->devices);
    *list = usb_dev_list_t{0, nullptr, nullptr};
}

int lu_open(void *device, void **handle)
{
    libusb_device_handle *h = nullptr;
    int r = libusb_open(static_cast<libusb_device *>(device), &h);
    *handle = r == 0 ? h : nullptr;
    return r;
}

int lu_claim(void *handle, int iface)
{
    return libusb_claim_interface(static_cast<libusb_device_handle *>(handle), iface);
}

int lu_control(void *handle, uint8_t type, uint8_t request, uint16_t value, uint16_t index, unsigned char *data,
               uint16_t length, unsigned timeoutMs)
{
    return libusb_control_transfer(static_cast<libusb_device_handle *>(handle), type, request, value, index, data,
                                   length, timeoutMs);
}

int lu_bulk(void *handle, unsigned char endpoint, unsigned char *data, int length, int *transferred, unsigned timeoutMs)
{
    return libusb_bulk_transfer(static_cast<libusb_device_handle *>(handle), endpoint, data, length, transferred,
                                timeoutMs);
}

void lu_close(void *handle)
{
    libusb_close(static_cast<libusb_device_handle *>(handle));
}

const usb_io_t kLibusb = {lu_init, lu_exit, lu_get_device_list, lu_free_device_list, lu_open, lu_claim, lu_control,
                          lu_bulk, lu_close};

const usb_io_t *gIo = &kLibusb;

} // namespace

const usb_io_t *usb_io()
{
    return gIo;
}

void usb_io_install(const usb_io_t *io)
{
    gIo = io ? io : &kLibusb;
}

const usb_io_t *usb_io_libusb()
{
    return &kLibusb;
}
