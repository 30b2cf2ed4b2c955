#include "x11_surfaces.h"

#include "platform/returning_memory.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>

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

// The window's size comes from the structure events of its own on this
// connection, and the server's read of a shared image from its completion
// event, so that a picture needs no round trip; its exposures say when the
// picture must be put again.
class CShmSurface : public CImageSurface {
public:
    CShmSurface(CX11Connection& conn, Window nWindow) : m_Conn(conn), m_nWindow(nWindow) {}

    ~CShmSurface() override {
        FreeImage();
        if (m_Gc)
            XFreeGC(m_Conn.Dpy(), m_Gc);
        XSelectInput(m_Conn.Dpy(), m_nWindow, NoEventMask);
        m_Conn.TakeErrors();
    }

    bool Build() {
        Display* pDisplay = m_Conn.Dpy();
        // Selected before the size is read: every later change comes as an event.
        XSelectInput(pDisplay, m_nWindow, StructureNotifyMask | ExposureMask);
        XWindowAttributes attr;
        if (!XGetWindowAttributes(pDisplay, m_nWindow, &attr) || m_Conn.TakeErrors())
            return false;
        m_pVisual = attr.visual;
        m_nDepth = attr.depth;
        m_nWindowWidth = attr.width;
        m_nWindowHeight = attr.height;
        m_Format.nBytesPerPixel = BitsPerPixel(pDisplay, attr.depth) / 8;
        m_Format.nRedMask = static_cast<uint32_t>(m_pVisual->red_mask);
        m_Format.nGreenMask = static_cast<uint32_t>(m_pVisual->green_mask);
        m_Format.nBlueMask = static_cast<uint32_t>(m_pVisual->blue_mask);
        // On a 32-bit visual the bits outside the colour masks are alpha: opaque.
        m_Format.nOpaque =
            attr.depth == 32 ? ~(m_Format.nRedMask | m_Format.nGreenMask | m_Format.nBlueMask) : 0;
        m_bUseShm = XShmQueryExtension(pDisplay);
        if (m_bUseShm)
            m_nCompletionType = XShmGetEventBase(pDisplay) + ShmCompletion;
        m_Gc = XCreateGC(pDisplay, m_nWindow, 0, nullptr);
        if (m_Conn.TakeErrors())
            return false;
        return MakeImage(m_nWindowWidth, m_nWindowHeight);
    }

    int Lock(SImageTarget* pTarget) override {
        if (m_Conn.Broken())
            return 0;
        TakeEvents();
        if (m_bPutPending) {
            // The server is behind: wait for it once. An error in place of
            // the completion (window gone) ends the wait as well.
            XSync(m_Conn.Dpy(), False);
            TakeEvents();
            m_bPutPending = false;
        }
        if (m_Conn.TakeReportedErrors())
            FreeImage();
        if (m_bWindowGone)
            return 0;
        if ((!m_pImage || m_nWindowWidth != m_pImage->width ||
             m_nWindowHeight != m_pImage->height) &&
            !MakeImage(m_nWindowWidth, m_nWindowHeight))
            return 0;
        pTarget->pPixels = reinterpret_cast<uint8_t*>(m_pImage->data);
        pTarget->nPitch = m_pImage->bytes_per_line;
        pTarget->nWidth = m_pImage->width;
        pTarget->nHeight = m_pImage->height;
        pTarget->format = m_Format;
        return 1;
    }

    int Present() override {
        if (!m_pImage || m_Conn.Broken())
            return 0;
        Display* pDisplay = m_Conn.Dpy();
        if (m_bShmImage) {
            XShmPutImage(pDisplay, m_nWindow, m_Gc, m_pImage, 0, 0, 0, 0, m_pImage->width,
                         m_pImage->height, True);
            m_bPutPending = true;
        } else {
            XPutImage(pDisplay, m_nWindow, m_Gc, m_pImage, 0, 0, 0, 0, m_pImage->width,
                      m_pImage->height);
        }
        XFlush(pDisplay);
        m_bRedraw = false;
        return 1;
    }

    int EventFd() const override { return m_Conn.Fd(); }

    int TakeRedraw() override {
        if (m_Conn.Broken())
            return 0;
        TakeEvents();
        const bool bRedraw = m_bRedraw && !m_bWindowGone;
        m_bRedraw = false;
        return bRedraw ? 1 : 0;
    }

private:
    // Reads what the server has sent without waiting for more.
    void TakeEvents() {
        Display* pDisplay = m_Conn.Dpy();
        while (XPending(pDisplay)) {
            XEvent event = {};
            XNextEvent(pDisplay, &event);
            if (m_bUseShm && event.type == m_nCompletionType) {
                m_bPutPending = false;
            } else if (event.type == ConfigureNotify && event.xconfigure.window == m_nWindow) {
                m_bRedraw = m_bRedraw || event.xconfigure.width != m_nWindowWidth ||
                            event.xconfigure.height != m_nWindowHeight;
                m_nWindowWidth = event.xconfigure.width;
                m_nWindowHeight = event.xconfigure.height;
            } else if (event.type == Expose && event.xexpose.window == m_nWindow) {
                m_bRedraw = true;
            } else if (event.type == DestroyNotify && event.xdestroywindow.window == m_nWindow) {
                m_bWindowGone = true;
            }
        }
    }

    // The image follows the window's size; it is made again only when that changes.
    bool MakeImage(int nWidth, int nHeight) {
        FreeImage();
        if (nWidth <= 0 || nHeight <= 0)
            return false;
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
        m_pImage->data = reinterpret_cast<char*>(
            AllocReturningMemory(size_t(m_pImage->bytes_per_line) * size_t(nHeight)));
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

    // A put still being read keeps the segment attached on the server's side
    // until the detach, which the server takes after the put.
    void FreeImage() {
        if (m_bShmImage) {
            XShmDetach(m_Conn.Dpy(), &m_Shm);
            m_Conn.TakeErrors();
            TakeEvents();
            m_bPutPending = false;
        }
        if (m_Shm.shmaddr)
            shmdt(m_Shm.shmaddr);
        if (m_pImage) {
            // Xlib would free the pixels with free(): they are the segment's
            // or ours.
            if (!m_Shm.shmaddr)
                FreeReturningMemory(reinterpret_cast<uint8_t*>(m_pImage->data));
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
    Visual* m_pVisual = nullptr;
    int m_nDepth = 0;
    SImageFormat m_Format = {};
    int m_nWindowWidth = 0;
    int m_nWindowHeight = 0;
    bool m_bWindowGone = false;
    // Exposed or resized since the last put.
    bool m_bRedraw = false;
    bool m_bUseShm = false;
    bool m_bShmImage = false;
    int m_nCompletionType = -1;
    // A shared put whose completion has not come yet: its image is still the server's.
    bool m_bPutPending = false;
    GC m_Gc = nullptr;
    XImage* m_pImage = nullptr;
    XShmSegmentInfo m_Shm = {0, -1, nullptr, False};
};

} // namespace

bool ImageVisualUsable(CX11Connection& conn, const XWindowAttributes& attr) {
    if (!attr.visual || attr.visual->c_class != TrueColor)
        return false;
    const int nBits = BitsPerPixel(conn.Dpy(), attr.depth);
    return nBits == 16 || nBits == 24 || nBits == 32;
}

std::unique_ptr<CImageSurface> CreateShmSurface(CX11Connection& conn, Window nWindow) {
    if (conn.Broken())
        return nullptr;
    XWindowAttributes attr;
    if (!XGetWindowAttributes(conn.Dpy(), nWindow, &attr) || conn.TakeErrors() ||
        !ImageVisualUsable(conn, attr))
        return nullptr;
    auto pSurface = std::make_unique<CShmSurface>(conn, nWindow);
    if (!pSurface->Build())
        return nullptr;
    return pSurface;
}
