// The on-screen text on arbitrary text bytes, corners and picture sizes:
// SetOsdText, then painting into a plain picture and into a surface with a
// pitch, each allocated to exactly the bytes its size gives.
#include "video/osd_overlay.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

COsdOverlay* g_pOverlay;

// Settings at the front of the input; the text bytes follow.
struct OsdSettings {
    uint8_t bShow;
    uint8_t abyPosition[4];
    uint8_t byWidth;  // pixels, 0 to 255
    uint8_t byHeight; // lines, 0 to 255
    uint8_t byPad;    // surface pitch beyond 2 x width, in bytes
};

int ReadInt(const uint8_t* p) {
    return int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pOverlay = new COsdOverlay;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    OsdSettings settings;
    if (nSize < sizeof settings || nSize > sizeof settings + 64)
        return 0;
    std::memcpy(&settings, pData, sizeof settings);
    std::string strText(reinterpret_cast<const char*>(pData + sizeof settings),
                        nSize - sizeof settings);
    const int nPosition = ReadInt(settings.abyPosition);
    const int bShow = settings.bShow & 1;
    // The text ends at its first NUL, as the caller's C string does.
    const int bValid = OsdArgumentsValid(bShow, strText.c_str(), nPosition);
    if (g_pOverlay->SetOsdText(bShow, strText.c_str(), nPosition) != bValid)
        std::abort();

    const int nWidth = settings.byWidth;
    const int nHeight = settings.byHeight;
    std::vector<uint8_t> picture(size_t(2 * nWidth * nHeight));
    g_pOverlay->DrawOsdOnPicture(picture.data(), nWidth, nHeight);
    const int nPitch = 2 * nWidth + settings.byPad;
    std::vector<uint8_t> surface(size_t(nPitch * nHeight));
    g_pOverlay->DrawOsdOnSurface(surface.data(), nPitch, nWidth, nHeight);
    return 0;
}
