#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes an 8-bit RGB picture (rows top to bottom, 3 bytes a pixel) as a PNG
// file; false when it cannot be written.
bool WritePng(const std::string& path, int nWidth, int nHeight, const std::vector<uint8_t>& rgb);
