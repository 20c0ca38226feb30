// The USB transport's place in the probe: its registry row, and the device
// library's identification and board-data steps for its set-up.
#include "usb_bulk.h"
#include "usb_devlib.h"

#include "devicelib/mi_board.h"
#include "devicelib/mi_identify.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_sensorreg.h"

namespace {

// The row is filled before main runs; the probe is the first to use it.
const int registered = mi_RegisterTransport(MI_TRANSPORT_USB, _MILIBUSB_OpenCamerasRow, USB_Bulk_CloseCameras);

} // namespace

void usb_devlib_defaults()
{
    (void)registered;
    if (!gUsbDevlib.getSensor)
        gUsbDevlib.getSensor = _getSensor;
    if (!gUsbDevlib.initBoardData)
        gUsbDevlib.initBoardData = _initBoardData;
    if (!gUsbDevlib.freeBoardData)
        gUsbDevlib.freeBoardData = _freeBoardData;
    if (!gUsbDevlib.updateAddrSpace)
        gUsbDevlib.updateAddrSpace = _updateAddrSpace;
}
