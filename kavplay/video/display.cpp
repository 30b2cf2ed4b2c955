#include "video/display.h"

#include "base/alloc.h"
#include "video/color_tables.h"

#include <cstring>

namespace {

constexpr int kStagingAlign = 64;

inline uint16_t Pack565(int nY, int nU, int nV) {
    const SRgb rgb = VideoRangeRgb(nY, nU, nV);
    return static_cast<uint16_t>(g_iRTab565[rgb.r] | g_iGTab565[rgb.g] | g_iBTab565[rgb.b]);
}

} // namespace

void ConvertUyvyTo565(uint8_t* pPixels, int nWidth, int nHeight) {
    const int nPairs = nWidth / 2;
    for (int y = 0; y < nHeight; ++y) {
        uint8_t* pRow = pPixels + static_cast<size_t>(y) * 2 * nWidth;
        for (int i = 0; i < nPairs; ++i) {
            uint8_t* p = pRow + 4 * i;
            const int u = p[0], y0 = p[1], v = p[2], y1 = p[3];
            const uint16_t aOut[2] = {Pack565(y0, u, v), Pack565(y1, u, v)};
            std::memcpy(p, aOut, sizeof aOut);
        }
        if (nWidth & 1) {
            uint8_t* p = pRow + 4 * nPairs;
            const uint16_t nOut = Pack565(p[1], p[0], 128);
            std::memcpy(p, &nOut, sizeof nOut);
        }
    }
}

CDisplay::CDisplay() {
    EnsureColourTables();
}

CDisplay::~CDisplay() {
    Release();
}

int CDisplay::Create(KV_WINDOW hWnd, int nWidth, int nHeight) {
    Release();
    CAutoLock lock(&m_csDisplay);
    m_hWnd = hWnd;
    m_nHeight = nHeight;
    m_nWidth = nWidth;
    m_Mode = DrawMode::None;
    EnsureColourTables();
    if (nWidth <= 0 || nHeight <= 0)
        return 0;

    m_pDD = CDrawDevice::Open();
    if (!m_pDD)
        return 0;
    uint32_t nCaps = 0;
    if (!m_pDD->GetCaps(hWnd, &nCaps))
        return 0;
    if (nCaps & kDrawCapsBltFourCC)
        m_Mode = DrawMode::Gpu;
    else if (nCaps & kDrawCapsBlt)
        m_Mode = DrawMode::Image;

    // The window must exist to be drawn into, whatever the mode.
    if (!m_pDD->CheckWindow(hWnd))
        return 0;

    if (m_Mode == DrawMode::Gpu) {
        m_nYUVPitch = (2 * nWidth + kStagingAlign - 1) / kStagingAlign * kStagingAlign;
        m_pYUVSurface = AllocBuffer(static_cast<size_t>(m_nYUVPitch) * nHeight);
        if (m_pYUVSurface) {
            // The padding past each row is neutral grey: the GPU reads a whole
            // last pair on odd widths.
            std::memset(m_pYUVSurface, 0x80, static_cast<size_t>(m_nYUVPitch) * nHeight);
            m_pPrimary = m_pDD->CreateUyvySurface(hWnd, nWidth, nHeight);
        }
        if (!m_pPrimary) {
            FreeBuffer(m_pYUVSurface);
            m_pYUVSurface = nullptr;
            m_Mode = DrawMode::Image;
        }
    }
    if (m_Mode == DrawMode::Image) {
        if (!m_pDrawBuffer)
            m_pDrawBuffer = AllocBuffer(static_cast<size_t>(nWidth) * nHeight * 3);
        if (!m_pDrawBuffer)
            return 0;
        m_pImage = m_pDD->CreateImageSurface(hWnd);
        if (!m_pImage)
            return 0;
    }
    return 1;
}

void CDisplay::Release() {
    CAutoLock lock(&m_csDisplay);
    m_pPrimary.reset();
    m_pImage.reset();
    m_pDD.reset();
    FreeBuffer(m_pYUVSurface);
    m_pYUVSurface = nullptr;
    FreeBuffer(m_pDrawBuffer);
    m_pDrawBuffer = nullptr;
    m_hWnd = 0;
}

void CDisplay::Draw(const uint8_t* pPicture) {
    if (!m_hWnd || !pPicture)
        return;
    if (m_Mode == DrawMode::Gpu)
        DrawFourCC(pPicture);
    else
        DrawGdi(pPicture);
}

bool CDisplay::TakesPlanar() {
    if (!m_hWnd || m_Osd.Shown())
        return false;
    if (m_Mode == DrawMode::Gpu)
        return m_pPrimary != nullptr;
    return m_Mode == DrawMode::Image && m_pDrawBuffer && m_pImage;
}

void CDisplay::DrawPlanar(const SPlanarPicture& picture) {
    if (picture.nWidth != m_nWidth || picture.nHeight != m_nHeight || !TakesPlanar())
        return;
    if (m_Mode == DrawMode::Gpu) {
        m_pPrimary->ShowPlanar(
            {picture.pY, picture.pU, picture.pV, picture.nLumaPitch, picture.nChromaPitch});
        return;
    }
    SImageTarget target = {};
    if (!m_pImage->Lock(&target))
        return;
    m_Stretch.ConvertPlanar(picture, target);
    m_pImage->Present();
}

bool CDisplay::TakeRedraw() {
    if (!m_hWnd)
        return false;
    if (m_Mode == DrawMode::Gpu)
        return m_pPrimary && m_pPrimary->TakeRedraw();
    return m_pImage && m_pImage->TakeRedraw();
}

int CDisplay::EventFd() const {
    if (!m_hWnd)
        return -1;
    if (m_Mode == DrawMode::Gpu)
        return m_pPrimary ? m_pPrimary->EventFd() : -1;
    return m_pImage ? m_pImage->EventFd() : -1;
}

void CDisplay::DrawFourCC(const uint8_t* pPicture) {
    if (!m_pYUVSurface || !m_pPrimary)
        return;
    const size_t nRowBytes = static_cast<size_t>(2) * m_nWidth;
    // Without a text the GPU takes the picture from where it lies; the
    // driver's upload is then its one copy. An odd width's last pair needs
    // the staging memory's padding.
    if (!m_Osd.Shown() && m_nWidth % 2 == 0) {
        m_pPrimary->Show(pPicture, static_cast<int>(nRowBytes));
        return;
    }
    for (int i = 0; i < m_nHeight; ++i)
        std::memcpy(m_pYUVSurface + static_cast<size_t>(i) * m_nYUVPitch, pPicture + i * nRowBytes,
                    nRowBytes);
    m_Osd.DrawOsdOnSurface(m_pYUVSurface, m_nYUVPitch, m_nWidth, m_nHeight);
    m_pPrimary->Show(m_pYUVSurface, m_nYUVPitch);
}

// DrawMode::None (the window takes neither path) and an image mode whose buffer or image
// could not be had show nothing.
void CDisplay::DrawGdi(const uint8_t* pPicture) {
    if (!m_pDrawBuffer || !m_pImage)
        return;
    SImageTarget target = {};
    if (!m_pImage->Lock(&target))
        return;
    const uint8_t* pSource = pPicture;
    if (m_Osd.Shown()) {
        std::memcpy(m_pDrawBuffer, pPicture, static_cast<size_t>(2) * m_nWidth * m_nHeight);
        m_Osd.DrawOsdOnPicture(m_pDrawBuffer, m_nWidth, m_nHeight);
        pSource = m_pDrawBuffer;
    }
    m_Stretch.Convert(pSource, m_nWidth, m_nHeight, target);
    m_pImage->Present();
}
