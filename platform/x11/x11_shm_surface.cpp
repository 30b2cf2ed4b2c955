#include "x11_surfaces.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int BitsPerPixel(Display* pDisplay, int nDepth) {
    int nCount = 0;
    XPixmapFormatValues* pFormats = XListPixmapFormats(pDisplay, &nCount);
    int nBits = 0;
    for (int i = 0; i < nCount; ++i)
        if (pFormats[i].depth == nDepth)
            nBits = pFormats[i].bits_per_pixel;
    if (pFormats)
        XFree(pFormats);
    return nBits;
}

// One 8-bit component placed into a visual's channel mask.
uint32_t PlaceComponent(uint32_t nValue8, unsigned long nMask) {
    if (!nMask)
        return 0;
    int nShift = 0;
    while (!((nMask >> nShift) & 1ul))
        ++nShift;
    int nBits = 0;
    while ((nMask >> (nShift + nBits)) & 1ul)
        ++nBits;
    const uint32_t nScaled = nBits >= 8 ? nValue8 << (nBits - 8) : nValue8 >> (8 - nBits);
    return nScaled << nShift;
}

class CShmSurface : public CDrawSurface {
public:
    CShmSurface(CX11Connection& conn, Window nWindow, int nWidth, int nHeight)
        : m_Conn(conn), m_nWindow(nWindow), m_nWidth(nWidth), m_nHeight(nHeight) {}

    ~CShmSurface() override {
        FreeImage();
        if (m_Gc)
            XFreeGC(m_Conn.Dpy(), m_Gc);
        m_Conn.TakeErrors();
    }

    bool Build(const XWindowAttributes& attr) {
        Display* pDisplay = m_Conn.Dpy();
        m_pVisual = attr.visual;
        m_nDepth = attr.depth;
        m_nBitsPerPixel = BitsPerPixel(pDisplay, attr.depth);
        // Every 5:6:5 value maps to the window's pixel once, here, so a picture
        // costs one look-up per shown pixel whatever the visual.
        // On a 32-bit visual the bits outside the colour masks are alpha: opaque.
        const uint32_t nOpaque =
            attr.depth == 32 ? ~static_cast<uint32_t>(m_pVisual->red_mask | m_pVisual->green_mask |
                                                      m_pVisual->blue_mask)
                             : 0;
        m_Palette.resize(65536);
        for (uint32_t n = 0; n < 65536; ++n) {
            const uint32_t r5 = n >> 11, g6 = (n >> 5) & 63, b5 = n & 31;
            m_Palette[n] = nOpaque | PlaceComponent((r5 << 3) | (r5 >> 2), m_pVisual->red_mask) |
                           PlaceComponent((g6 << 2) | (g6 >> 4), m_pVisual->green_mask) |
                           PlaceComponent((b5 << 3) | (b5 >> 2), m_pVisual->blue_mask);
        }
        m_bUseShm = XShmQueryExtension(pDisplay);
        m_Gc = XCreateGC(pDisplay, m_nWindow, 0, nullptr);
        if (m_Conn.TakeErrors())
            return false;
        return MakeImage(attr.width, attr.height);
    }

    int Show(const uint8_t* pPixels, int nPitch) override {
        int nWidth, nHeight;
        if (!m_Conn.GetClientSize(m_nWindow, &nWidth, &nHeight))
            return 0;
        if ((!m_pImage || nWidth != m_pImage->width || nHeight != m_pImage->height) &&
            !MakeImage(nWidth, nHeight))
            return 0;
        Stretch(pPixels, nPitch);
        Display* pDisplay = m_Conn.Dpy();
        if (m_bShmImage)
            XShmPutImage(pDisplay, m_nWindow, m_Gc, m_pImage, 0, 0, 0, 0, nWidth, nHeight, False);
        else
            XPutImage(pDisplay, m_nWindow, m_Gc, m_pImage, 0, 0, 0, 0, nWidth, nHeight);
        // The wait also keeps the server's read of the shared image ahead of the
        // next picture's writes.
        if (m_Conn.TakeErrors()) {
            FreeImage();
            return 0;
        }
        return 1;
    }

private:
    // Nearest source pixel of each target pixel's centre, as a stretch with
    // COLORONCOLOR picks it.
    void Stretch(const uint8_t* pPixels, int nPitch) {
        const int nOutWidth = m_pImage->width, nOutHeight = m_pImage->height;
        const int* pColumn = m_Columns.data();
        const uint32_t* pPalette = m_Palette.data();
        for (int y = 0; y < nOutHeight; ++y) {
            const int nSrcRow = static_cast<int>((2ll * y + 1) * m_nHeight / (2ll * nOutHeight));
            const uint16_t* pSrc = reinterpret_cast<const uint16_t*>(pPixels + nSrcRow * nPitch);
            uint8_t* pOut =
                reinterpret_cast<uint8_t*>(m_pImage->data) + y * m_pImage->bytes_per_line;
            switch (m_nBitsPerPixel) {
            case 16:
                for (int x = 0; x < nOutWidth; ++x)
                    reinterpret_cast<uint16_t*>(pOut)[x] =
                        static_cast<uint16_t>(pPalette[pSrc[pColumn[x]]]);
                break;
            case 32:
                for (int x = 0; x < nOutWidth; ++x)
                    reinterpret_cast<uint32_t*>(pOut)[x] = pPalette[pSrc[pColumn[x]]];
                break;
            default:
                for (int x = 0; x < nOutWidth; ++x) {
                    const uint32_t nPixel = pPalette[pSrc[pColumn[x]]];
                    std::memcpy(pOut + 3 * x, &nPixel, 3);
                }
                break;
            }
        }
    }

    // The image follows the window's size; it is made again only when that changes.
    bool MakeImage(int nWidth, int nHeight) {
        FreeImage();
        if (nWidth <= 0 || nHeight <= 0)
            return false;
        m_Columns.resize(nWidth);
        for (int x = 0; x < nWidth; ++x)
            m_Columns[x] = static_cast<int>((2ll * x + 1) * m_nWidth / (2ll * nWidth));
        if (m_bUseShm && MakeShmImage(nWidth, nHeight))
            return true;
        // Without a shared segment (remote server, no MIT-SHM) the image travels
        // in the request, in this machine's byte order.
        m_bUseShm = false;
        Display* pDisplay = m_Conn.Dpy();
        m_pImage = XCreateImage(pDisplay, m_pVisual, m_nDepth, ZPixmap, 0, nullptr, nWidth, nHeight,
                                32, 0);
        if (!m_pImage)
            return false;
        m_pImage->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        m_pImage->data = static_cast<char*>(std::malloc(m_pImage->bytes_per_line * nHeight));
        if (!m_pImage->data) {
            XDestroyImage(m_pImage);
            m_pImage = nullptr;
            return false;
        }
        return true;
    }

    bool MakeShmImage(int nWidth, int nHeight) {
        Display* pDisplay = m_Conn.Dpy();
        m_pImage = XShmCreateImage(pDisplay, m_pVisual, m_nDepth, ZPixmap, nullptr, &m_Shm, nWidth,
                                   nHeight);
        if (!m_pImage)
            return false;
        m_Shm.shmid = shmget(IPC_PRIVATE, m_pImage->bytes_per_line * nHeight, IPC_CREAT | 0600);
        if (m_Shm.shmid >= 0) {
            m_Shm.shmaddr = static_cast<char*>(shmat(m_Shm.shmid, nullptr, 0));
            if (m_Shm.shmaddr == reinterpret_cast<char*>(-1))
                m_Shm.shmaddr = nullptr;
        }
        if (m_Shm.shmaddr) {
            m_Shm.readOnly = False;
            m_pImage->data = m_Shm.shmaddr;
            const Status ok = XShmAttach(pDisplay, &m_Shm);
            m_bShmImage = m_Conn.TakeErrors() == 0 && ok;
        }
        // Marked for removal at once: the segment goes when both sides detach.
        if (m_Shm.shmid >= 0)
            shmctl(m_Shm.shmid, IPC_RMID, nullptr);
        if (!m_bShmImage)
            FreeImage();
        return m_bShmImage;
    }

    void FreeImage() {
        if (m_bShmImage) {
            XShmDetach(m_Conn.Dpy(), &m_Shm);
            m_Conn.TakeErrors();
        }
        if (m_Shm.shmaddr)
            shmdt(m_Shm.shmaddr);
        if (m_pImage) {
            if (m_Shm.shmaddr)
                m_pImage->data = nullptr;
            XDestroyImage(m_pImage);
        }
        m_pImage = nullptr;
        m_Shm = {};
        m_Shm.shmid = -1;
        m_bShmImage = false;
    }

    CX11Connection& m_Conn;
    const Window m_nWindow;
    const int m_nWidth;
    const int m_nHeight;
    Visual* m_pVisual = nullptr;
    int m_nDepth = 0;
    int m_nBitsPerPixel = 0;
    bool m_bUseShm = false;
    bool m_bShmImage = false;
    GC m_Gc = nullptr;
    XImage* m_pImage = nullptr;
    XShmSegmentInfo m_Shm = {0, -1, nullptr, False};
    std::vector<uint32_t> m_Palette;
    std::vector<int> m_Columns;
};

} // namespace

bool ImageVisualUsable(CX11Connection& conn, const XWindowAttributes& attr) {
    if (!attr.visual || attr.visual->c_class != TrueColor)
        return false;
    const int nBits = BitsPerPixel(conn.Dpy(), attr.depth);
    return nBits == 16 || nBits == 24 || nBits == 32;
}

std::unique_ptr<CDrawSurface> CreateShmSurface(CX11Connection& conn, Window nWindow, int nWidth,
                                               int nHeight) {
    if (conn.Broken() || nWidth <= 0 || nHeight <= 0)
        return nullptr;
    XWindowAttributes attr;
    if (!XGetWindowAttributes(conn.Dpy(), nWindow, &attr) || conn.TakeErrors() ||
        !ImageVisualUsable(conn, attr))
        return nullptr;
    auto pSurface = std::make_unique<CShmSurface>(conn, nWindow, nWidth, nHeight);
    if (!pSurface->Build(attr))
        return nullptr;
    return pSurface;
}
