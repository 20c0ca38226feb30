// A simulated demonstration board behind the USB table: it decodes the
// boards' vendor requests, hosts serial devices (a sensor register file, the
// board FPGA), streams frames with their end-of-frame packet, and injects
// faults on request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct _mi_camera_t;

// One serial device: registers of `dataBytes` each, `addrStep` apart.
struct SimSerialDevice {
    int addrBytes = 1;
    int dataBytes = 2;
    int addrStep = 1;
    std::map<uint32_t, uint32_t> regs;
    std::vector<std::pair<uint32_t, uint32_t>> writes; // (address, value) as they came
    int nacks = 0;                                     // the next transactions answered with a NACK status
    uint32_t size = 0;                                 // when set, transfers that reach this address answer a NACK
    int outside = 0;                                   // such transfers
    // What the chip does on a write, after the value is stored (old, new).
    std::function<void(SimSerialDevice &, uint32_t addr, uint32_t old, uint32_t value)> onWrite;
};

// A named register of the board FPGA, for the board description.
struct SimNamedReg {
    std::string name;
    uint32_t addr;
    std::map<std::string, uint32_t> bitfields;
};

// A further chip of the board description (receiver, stereo board), with
// its registers in the serial device at `ship`.
struct SimChip {
    std::string name;
    uint8_t ship;
    std::vector<SimNamedReg> regs;
};

struct SimRequest {
    uint8_t type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
    std::vector<uint8_t> payload; // what went out
};

enum class SimEof { Normal, Early, Late, Missing };

struct SimFrame {
    uint32_t imageBytes = 0;
    SimEof eof = SimEof::Normal;
    int64_t byteCountOverride = -1; // the end-of-frame byte count field as sent
    int failAfterBytes = -1;        // bulk time-out once this many bytes went
    // What every frame carries instead of the pattern (zeros past its end).
    std::vector<uint8_t> bytes;
};

struct SimBoard {
    uint16_t vendor;
    uint16_t product;
    uint16_t release;
    uint16_t fwVersion = 0;     // "VR_FW_VERSION" answer
    int32_t productVersion = 1; // the version the board data read from the FPGA
    uint8_t usbVersion = 2;
    uint16_t packetSize = 1024;
    uint16_t markerPacketSize = 512;
    uint16_t markerSize = 10;
    std::vector<uint8_t> marker = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAB};
    std::map<uint8_t, SimSerialDevice> devices; // by ship address
    std::vector<SimNamedReg> fpgaRegs;          // names of the FPGA at kFpgaShip
    // The newest board model carries its own FPGA chip; the others a
    // generic one.
    std::string fpgaName = "SIMFPGA";
    std::vector<SimChip> chips; // after the FPGA in the board description
    std::map<uint32_t, uint8_t> xdata;
    std::vector<SimRequest> requests;
    uint8_t bitrate = 1;
    // The board answers one transfer at a time, whichever host thread sends it.
    std::mutex transferLock;

    // Faults of the next control transfers.
    int failNextControl = 0;  // a libusb error answer
    int shortNextControl = 0; // bytes fewer than asked
    // Rewrites what the board answers to a board-to-host request before it
    // goes out (then cut to the length asked), as other firmware would.
    std::function<void(const SimRequest &, std::vector<uint8_t> &answer)> rewriteAnswer;
    bool openFails = false;
    bool claimFails = false;

    SimFrame frame;
    uint32_t frameCount = 0;
    bool opened = false;

    // Frame data still to be read from the bulk endpoint.
    std::vector<uint8_t> stream;
    size_t streamPos = 0;
    uint32_t bulkReads = 0;

    std::vector<const SimRequest *> requests_of(uint8_t request) const;
    SimSerialDevice &device(uint8_t ship) { return devices[ship]; }
};

inline constexpr uint8_t kSimSensorShip = 0x48;
inline constexpr uint8_t kSimFpgaShip = 0x64;

// The pattern byte i of frame n carries.
uint8_t sim_pattern(uint32_t frame, uint32_t i);

// Installs the simulated bus in the USB table (empty) and takes it out again.
void sim_bus_install();
void sim_bus_uninstall();
// A board of the maker with a sensor register file and an FPGA.
SimBoard &sim_bus_add_board(uint16_t product, uint16_t release);
// The board that the "probe_usb" test data describe: the newest board kind
// with its FPGA and an NV1170 sensor.
SimBoard &sim_bus_add_probe_board();
// A serial EEPROM of the sensor head (16-bit addresses, 8-bit data) on the
// board's bus, holding the image from address 0 and 0xFF after it.
SimSerialDevice &sim_board_add_eeprom(SimBoard &board, uint8_t ship, uint32_t size, const std::vector<uint8_t> &image);
// Its bytes from address 0.
std::vector<uint8_t> sim_eeprom_bytes(const SimSerialDevice &eeprom);
// A device of another vendor.
void sim_bus_add_foreign_device();
int sim_bus_open_handles();

// Board data for the cameras: the board FPGA as the camera's one chip,
// described by the sim's FPGA names (board matched by product id).
void sim_install_board_description();
