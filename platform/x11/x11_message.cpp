#include "platform/window_message.h"
#include "x11_connection.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// One connection serves every sender; it is opened on first use and again
// after the server has gone. It stays open to the end of the process, where
// the system closes it.
std::mutex s_SendMutex;
CX11Connection* s_pConn = nullptr;
std::string s_AtomName;
Atom s_nAtom = None;

} // namespace

namespace {

// The shared connection, opened anew when it has died; null without a
// server. Called under s_SendMutex.
CX11Connection* LiveConnection() {
    if (s_pConn && s_pConn->Broken()) {
        delete s_pConn;
        s_pConn = nullptr;
    }
    if (!s_pConn) {
        s_pConn = CX11Connection::Open().release();
        s_nAtom = None;
    }
    return s_pConn;
}

// 1 delivered, 0 refused, -1 when the connection was found dead on the way.
int SendOnce(unsigned long nWindow, const char* pszAtomName, long nValue) {
    if (!LiveConnection())
        return 0;
    Display* pDisplay = s_pConn->Dpy();
    if (s_nAtom == None || s_AtomName != pszAtomName) {
        s_nAtom = XInternAtom(pDisplay, pszAtomName, False);
        s_AtomName = pszAtomName;
    }
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = nWindow;
    event.xclient.message_type = s_nAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = nValue;
    const Status ok = XSendEvent(pDisplay, nWindow, False, NoEventMask, &event);
    const int nErrors = s_pConn->TakeErrors();
    if (s_pConn->Broken())
        return -1;
    return nErrors == 0 && ok ? 1 : 0;
}

} // namespace

int SendWindowMessage(unsigned long nWindow, const char* pszAtomName, long nValue) {
    if (nWindow == 0 || !pszAtomName)
        return 0;
    std::lock_guard<std::mutex> lock(s_SendMutex);
    // A connection that died since the last message (the server restarted) is
    // replaced once.
    const int nResult = SendOnce(nWindow, pszAtomName, nValue);
    if (nResult >= 0)
        return nResult;
    return SendOnce(nWindow, pszAtomName, nValue) == 1 ? 1 : 0;
}

int WindowExists(unsigned long nWindow) {
    std::lock_guard<std::mutex> lock(s_SendMutex);
    // A connection that died since it was last used is replaced once.
    for (int tries = 0; tries < 2; ++tries) {
        CX11Connection* pConn = LiveConnection();
        if (!pConn)
            return -1;
        XWindowAttributes attributes;
        const Status ok = XGetWindowAttributes(pConn->Dpy(), nWindow, &attributes);
        const int nErrors = pConn->TakeErrors();
        if (!pConn->Broken())
            return ok && nErrors == 0 ? 1 : 0;
    }
    return -1;
}
