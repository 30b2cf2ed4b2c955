#include "platform/draw_surface.h"
#include "x11_surfaces.h"

namespace {

class CX11Device : public CDrawDevice {
public:
    explicit CX11Device(std::unique_ptr<CX11Connection> pConn) : m_pConn(std::move(pConn)) {}

    int GetCaps(unsigned long nWindow, uint32_t* pCaps) override {
        if (m_pConn->Broken())
            return 0;
        *pCaps = 0;
        XWindowAttributes attr;
        if (!GetAttributes(nWindow, &attr))
            return 1;
        if (ImageVisualUsable(*m_pConn, attr))
            *pCaps |= kDrawCapsBlt;
        if (GlxUsable(*m_pConn, attr))
            *pCaps |= kDrawCapsBltFourCC;
        return 1;
    }

    int CheckWindow(unsigned long nWindow) override {
        XWindowAttributes attr;
        return GetAttributes(nWindow, &attr) ? 1 : 0;
    }

    std::unique_ptr<CDrawSurface> CreateUyvySurface(unsigned long nWindow, int nWidth,
                                                    int nHeight) override {
        return CreateGlxSurface(nWindow, nWidth, nHeight);
    }

    std::unique_ptr<CImageSurface> CreateImageSurface(unsigned long nWindow) override {
        return CreateShmSurface(*m_pConn, nWindow);
    }

private:
    bool GetAttributes(unsigned long nWindow, XWindowAttributes* pAttr) {
        if (m_pConn->Broken() || nWindow == 0)
            return false;
        const Status ok = XGetWindowAttributes(m_pConn->Dpy(), nWindow, pAttr);
        return m_pConn->TakeErrors() == 0 && ok;
    }

    std::unique_ptr<CX11Connection> m_pConn;
};

} // namespace

std::unique_ptr<CDrawDevice> CDrawDevice::Open() {
    std::unique_ptr<CX11Connection> pConn = CX11Connection::Open();
    if (!pConn)
        return nullptr;
    return std::make_unique<CX11Device>(std::move(pConn));
}
