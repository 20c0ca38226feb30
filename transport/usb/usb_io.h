// The only road from the USB transport to the bus: a thin table over
// libusb-1.0. The program uses libusb; tests install a simulated board.
#pragma once

#include <cstdint>

// Answers are libusb's: 0 or a byte count on success, a negative
// LIBUSB_ERROR_* value on failure.
enum { USB_IO_ERROR_IO = -1, USB_IO_ERROR_TIMEOUT = -7 };

struct usb_dev_ids_t {
    int descriptorOk; // 0 when the device descriptor could not be read
    uint16_t vendor;
    uint16_t product;
    uint16_t release; // bcdDevice
    void *device;     // opaque to the transport
};

struct usb_dev_list_t {
    int count;
    usb_dev_ids_t *devices;
    void *priv;
};

struct usb_io_t {
    int (*init)(void **ctx);
    void (*exit)(void *ctx);
    int (*get_device_list)(void *ctx, usb_dev_list_t *list);
    void (*free_device_list)(usb_dev_list_t *list);
    int (*open)(void *device, void **handle);
    int (*claim_interface)(void *handle, int interfaceNumber);
    int (*control_transfer)(void *handle, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                            unsigned char *data, uint16_t length, unsigned timeoutMs);
    int (*bulk_transfer)(void *handle, unsigned char endpoint, unsigned char *data, int length, int *transferred,
                         unsigned timeoutMs);
    void (*close)(void *handle);
};

// The table in force: libusb unless another was installed.
const usb_io_t *usb_io();
// Installs a table (null puts libusb back).
void usb_io_install(const usb_io_t *io);
// The libusb-1.0 table itself.
const usb_io_t *usb_io_libusb();
