#include "platform/window_message.h"
#include "x11_connection.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// One connection serves every sender; it is opened on first use and again
// after the server has gone.
std::mutex s_SendMutex;
std::unique_ptr<CX11Connection> s_pConn;
std::string s_AtomName;
Atom s_nAtom = None;

} // namespace

int SendWindowMessage(unsigned long nWindow, const char* pszAtomName, long nValue) {
    if (nWindow == 0 || !pszAtomName)
        return 0;
    std::lock_guard<std::mutex> lock(s_SendMutex);
    if (s_pConn && s_pConn->Broken())
        s_pConn.reset();
    if (!s_pConn) {
        s_pConn = CX11Connection::Open();
        s_nAtom = None;
        if (!s_pConn)
            return 0;
    }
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
    return s_pConn->TakeErrors() == 0 && ok ? 1 : 0;
}
