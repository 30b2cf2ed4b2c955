#include "x11_connection.h"

#include <mutex>
#include <unordered_map>

namespace {

// Xlib's handlers are process-wide; ours serve the connections registered here
// and hand every other connection to whichever handler was installed before.
// The registry is never destroyed: connections may still close during exit.
std::mutex& s_RegistryMutex = *new std::mutex;
std::unordered_map<Display*, CX11Connection*>& s_Registry =
    *new std::unordered_map<Display*, CX11Connection*>;
XErrorHandler s_pPrevError = nullptr;
XIOErrorHandler s_pPrevIOError = nullptr;
std::once_flag s_InstallOnce;

CX11Connection* Find(Display* pDisplay) {
    std::lock_guard<std::mutex> lock(s_RegistryMutex);
    const auto it = s_Registry.find(pDisplay);
    return it == s_Registry.end() ? nullptr : it->second;
}

int OnXError(Display* pDisplay, XErrorEvent* pEvent) {
    if (CX11Connection* pConn = Find(pDisplay)) {
        pConn->OnError();
        return 0;
    }
    return s_pPrevError ? s_pPrevError(pDisplay, pEvent) : 0;
}

int OnXIOError(Display* pDisplay) {
    if (Find(pDisplay))
        return 0;
    return s_pPrevIOError ? s_pPrevIOError(pDisplay) : 0;
}

// Returning from the exit handler leaves the connection dead but the process
// running; every later request on it is dropped by Xlib.
void OnXIOExit(Display*, void* pUser) {
    static_cast<CX11Connection*>(pUser)->OnBroken();
}

} // namespace

std::unique_ptr<CX11Connection> CX11Connection::Open() {
    std::call_once(s_InstallOnce, [] {
        s_pPrevError = XSetErrorHandler(OnXError);
        s_pPrevIOError = XSetIOErrorHandler(OnXIOError);
    });
    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay)
        return nullptr;
    std::unique_ptr<CX11Connection> pConn(new CX11Connection(pDisplay));
    XSetIOErrorExitHandler(pDisplay, OnXIOExit, pConn.get());
    std::lock_guard<std::mutex> lock(s_RegistryMutex);
    s_Registry[pDisplay] = pConn.get();
    return pConn;
}

// Unregistered only after the close, so that errors of the close itself are
// still ours; a connection opened meanwhile at the same address keeps its entry.
CX11Connection::~CX11Connection() {
    Display* pDisplay = m_pDisplay;
    XCloseDisplay(pDisplay);
    std::lock_guard<std::mutex> lock(s_RegistryMutex);
    const auto it = s_Registry.find(pDisplay);
    if (it != s_Registry.end() && it->second == this)
        s_Registry.erase(it);
}

int CX11Connection::GetClientSize(Window nWindow, int* pWidth, int* pHeight) {
    Window nRoot;
    int nX, nY;
    unsigned int nW, nH, nBorder, nDepth;
    if (Broken() ||
        !XGetGeometry(m_pDisplay, nWindow, &nRoot, &nX, &nY, &nW, &nH, &nBorder, &nDepth)) {
        TakeErrors();
        return 0;
    }
    *pWidth = static_cast<int>(nW);
    *pHeight = static_cast<int>(nH);
    return 1;
}

int CX11Connection::TakeErrors() {
    if (!Broken())
        XSync(m_pDisplay, False);
    return TakeReportedErrors();
}
