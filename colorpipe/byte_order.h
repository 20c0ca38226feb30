// Little-endian stores for the headers the image writers build by hand.
#pragma once

#include <cstdint>

inline void store_le16(unsigned char *at, unsigned v)
{
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

inline void store_le32(unsigned char *at, uint32_t v)
{
    store_le16(at, v & 0xFFFF);
    store_le16(at + 2, v >> 16);
}
