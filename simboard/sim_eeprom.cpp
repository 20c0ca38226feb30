#include "sim_eeprom.h"

#include "devicelib/mi_errors.h"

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

void SimEeprom::load(const std::vector<uint8_t> &image)
{
    bytes.assign(kSize, 0xFF);
    for (size_t i = 0; i < image.size() && i < kSize; ++i)
        bytes[i] = image[i];
}

PromImage &PromImage::record(int type, const std::vector<uint8_t> &payload)
{
    bytes.push_back(static_cast<uint8_t>(type));
    bytes.push_back(static_cast<uint8_t>(payload.size() >> 8));
    bytes.push_back(static_cast<uint8_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
}

std::vector<uint8_t> PromImage::labelled(const std::string &label, const std::vector<uint8_t> &rest)
{
    std::vector<uint8_t> out(9, 0);
    for (size_t i = 0; i < label.size() && i < 9; ++i)
        out[i] = static_cast<uint8_t>(label[i]);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<uint8_t> PromImage::group(int kind, const std::vector<uint8_t> &items)
{
    std::vector<uint8_t> out{static_cast<uint8_t>(kind), static_cast<uint8_t>(items.size() >> 8),
                             static_cast<uint8_t>(items.size())};
    out.insert(out.end(), items.begin(), items.end());
    return out;
}

std::vector<uint8_t> PromImage::end() const
{
    std::vector<uint8_t> out = bytes;
    out.push_back(0xFF);
    return out;
}
