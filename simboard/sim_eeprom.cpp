/*
 * Models a byte-wide memory that answers a NACK past its end, and builds the images it is loaded
 * with. An image grows by chained record calls, whose payloads can come from labelled or group,
 * and end closes it with 0xFF, the same value that fills unused memory.
 */
#include "sim_eeprom.h"

#include "devicelib/mi_errors.h"

#include <algorithm>

int SimEeprom::read(uint32_t addr, uint32_t, uint32_t *value)
{
    if (addr >= kSize) {
        ++outside;
        return MI_I2C_NACK_ERROR;
    }
    ++reads;
    *value = bytes[addr];
    return MI_CAMERA_SUCCESS;
}

int SimEeprom::write(uint32_t addr, uint32_t, uint32_t value)
{
    if (addr >= kSize) {
        ++outside;
        return MI_I2C_NACK_ERROR;
    }
    ++writes;
    bytes[addr] = static_cast<uint8_t>(value);
    return MI_CAMERA_SUCCESS;
}

// Replaces the whole content, so nothing of an earlier image survives; an image longer than the
// memory is cut.
void SimEeprom::load(const std::vector<uint8_t> &image)
{
    bytes.assign(kSize, 0xFF);
    for (size_t i = 0; i < image.size() && i < kSize; ++i)
        bytes[i] = image[i];
}

PromImage &PromImage::record(int type, const std::vector<uint8_t> &payload)
{
    bytes.push_back(static_cast<uint8_t>(type));
    // The length goes out high byte first: 300 payload bytes give 0x01, 0x2C.
    bytes.push_back(static_cast<uint8_t>(payload.size() >> 8));
    bytes.push_back(static_cast<uint8_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
}

std::vector<uint8_t> PromImage::labelled(const std::string &label, const std::vector<uint8_t> &rest)
{
    // Sized at once: g++ 12 misreads an insert behind a nine-byte vector as
    // a write past it.
    std::vector<uint8_t> out(9 + rest.size(), 0);
    // A short label is padded with zeros; one of nine or more characters fills the field without a
    // terminator.
    for (size_t i = 0; i < label.size() && i < 9; ++i)
        out[i] = static_cast<uint8_t>(label[i]);
    std::copy(rest.begin(), rest.end(), out.begin() + 9);
    return out;
}

std::vector<uint8_t> PromImage::group(int kind, const std::vector<uint8_t> &items)
{
    std::vector<uint8_t> out(3 + items.size());
    out[0] = static_cast<uint8_t>(kind);
    out[1] = static_cast<uint8_t>(items.size() >> 8);
    out[2] = static_cast<uint8_t>(items.size());
    std::copy(items.begin(), items.end(), out.begin() + 3);
    return out;
}

std::vector<uint8_t> PromImage::end() const
{
    // Works on a copy, so more records can still be appended to this image afterwards.
    std::vector<uint8_t> out = bytes;
    out.push_back(0xFF);
    return out;
}
