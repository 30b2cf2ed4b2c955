#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes as lower-case hexadecimal digits, two a byte.
inline std::string HexText(const uint8_t* pBytes, size_t nSize) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(nSize * 2);
    for (size_t i = 0; i < nSize; ++i) {
        hex += kDigits[pBytes[i] >> 4];
        hex += kDigits[pBytes[i] & 15];
    }
    return hex;
}
