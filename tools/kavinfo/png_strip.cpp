#include "png_strip.h"

#include <cstdio>
#include <zlib.h>

namespace {

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// A PNG chunk: length, type, data and the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char* pszType, const std::vector<uint8_t>& data) {
    PutBe32(out, uint32_t(data.size()));
    const size_t nTypeAt = out.size();
    out.insert(out.end(), pszType, pszType + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, uint32_t(crc32(0, out.data() + nTypeAt, uInt(out.size() - nTypeAt))));
}

} // namespace

bool WritePng(const std::string& path, int nWidth, int nHeight, const std::vector<uint8_t>& rgb) {
    if (nWidth <= 0 || nHeight <= 0 || rgb.size() != size_t(nWidth) * size_t(nHeight) * 3)
        return false;
    std::vector<uint8_t> rows;
    rows.reserve(rgb.size() + size_t(nHeight));
    for (int y = 0; y < nHeight; ++y) {
        rows.push_back(0); // no filter
        const auto* pRow = rgb.data() + size_t(y) * size_t(nWidth) * 3;
        rows.insert(rows.end(), pRow, pRow + size_t(nWidth) * 3);
    }
    uLongf nPacked = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(nPacked);
    if (compress2(packed.data(), &nPacked, rows.data(), uLong(rows.size()), 9) != Z_OK)
        return false;
    packed.resize(nPacked);
    std::vector<uint8_t> header;
    PutBe32(header, uint32_t(nWidth));
    PutBe32(header, uint32_t(nHeight));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool bWritten = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && bWritten;
}
