#include "x11_connection.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

xcb_connection_t* XcbConnection() {
    auto* pX11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return pX11 ? pX11->connection() : nullptr;
}

uint32_t InternAtom(const char* pszName) {
    xcb_connection_t* pConnection = XcbConnection();
    if (!pConnection)
        return 0;
    xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(
        pConnection,
        xcb_intern_atom(pConnection, 0, static_cast<uint16_t>(std::strlen(pszName)), pszName),
        nullptr);
    const uint32_t nAtom = pReply ? pReply->atom : 0;
    std::free(pReply);
    return nAtom;
}
