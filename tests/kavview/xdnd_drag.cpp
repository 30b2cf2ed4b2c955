#include "xdnd_drag.h"

#include <X11/Xatom.h>

#include <chrono>
#include <cstdio>
#include <sys/select.h>

namespace kavtest {

namespace {

constexpr long kVersion = 5;
constexpr auto kAnswerTime = std::chrono::seconds(10);
constexpr const char* kUriList = "text/uri-list";

} // namespace

XdndDrag::XdndDrag() : m_pDisplay(XOpenDisplay(nullptr)) {
    if (!m_pDisplay)
        return;
    m_nSource = XCreateSimpleWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(m_pDisplay, m_nSource, PropertyChangeMask);
}

XdndDrag::~XdndDrag() {
    if (!m_pDisplay)
        return;
    if (m_nSource)
        XDestroyWindow(m_pDisplay, m_nSource);
    XCloseDisplay(m_pDisplay);
}

Atom XdndDrag::AtomOf(const char* pszName) const {
    return XInternAtom(m_pDisplay, pszName, False);
}

// The outermost window under the point that says it takes XDND drops, as
// the protocol has the source look for it, from the root down.
Window XdndDrag::TargetAt(Point point) const {
    const Window root = DefaultRootWindow(m_pDisplay);
    Window window = root;
    for (;;) {
        int nX = 0, nY = 0;
        Window child = 0;
        if (!XTranslateCoordinates(m_pDisplay, root, window, point.x, point.y, &nX, &nY, &child) ||
            child == 0)
            return 0;
        window = child;
        Atom type = None;
        int nFormat = 0;
        unsigned long nItems = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        const bool bAware =
            XGetWindowProperty(m_pDisplay, window, AtomOf("XdndAware"), 0, 1, False, XA_ATOM, &type,
                               &nFormat, &nItems, &nAfter, &pData) == Success &&
            type == XA_ATOM && nItems == 1;
        if (pData)
            XFree(pData);
        if (bAware)
            return window;
    }
}

void XdndDrag::Send(Window target, const char* pszType, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = AtomOf(pszType);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(m_nSource);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(m_pDisplay, target, False, NoEventMask, &event);
    XFlush(m_pDisplay);
}

bool XdndDrag::WaitFor(const char* pszType, XClientMessageEvent* pMessage) {
    const Atom type = AtomOf(pszType);
    const auto end = std::chrono::steady_clock::now() + kAnswerTime;
    for (;;) {
        while (XPending(m_pDisplay)) {
            XEvent event{};
            XNextEvent(m_pDisplay, &event);
            if (event.type == SelectionRequest)
                Answer(event.xselectionrequest);
            else if (event.type == ClientMessage && event.xclient.message_type == type) {
                *pMessage = event.xclient;
                return true;
            }
        }
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        const int nFd = ConnectionNumber(m_pDisplay);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(nFd, &readable);
        timeval wait{};
        wait.tv_usec = 50000;
        select(nFd + 1, &readable, nullptr, nullptr, &wait);
    }
}

// TARGETS lists what is offered; text/uri-list is the list; anything else
// is refused.
void XdndDrag::Answer(const XSelectionRequestEvent& request) {
    const Atom uriList = AtomOf(kUriList), targets = AtomOf("TARGETS");
    const Atom property = request.property != None ? request.property : request.target;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.selection == AtomOf("XdndSelection")) {
        if (request.target == uriList) {
            XChangeProperty(m_pDisplay, request.requestor, property, uriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_strData.data()),
                            static_cast<int>(m_strData.size()));
            reply.xselection.property = property;
        } else if (request.target == targets) {
            const Atom offered[] = {targets, uriList};
            XChangeProperty(m_pDisplay, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.xselection.property = property;
        }
    }
    XSendEvent(m_pDisplay, request.requestor, False, NoEventMask, &reply);
    XFlush(m_pDisplay);
}

Time XdndDrag::ServerTime() {
    const Atom stamp = AtomOf("KAVTEST_TIME");
    XChangeProperty(m_pDisplay, m_nSource, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(m_pDisplay, m_nSource, PropertyChangeMask, &event);
    return event.xproperty.time;
}

XdndDrag::Outcome XdndDrag::Drag(const std::vector<Point>& path, const std::string& strUriList) {
    Outcome outcome;
    if (!Ok() || path.empty())
        return outcome;
    const Window target = TargetAt(path.front());
    if (target == 0)
        return outcome;
    outcome.bTarget = true;
    m_strData = strUriList;
    const Time time = ServerTime();
    XSetSelectionOwner(m_pDisplay, AtomOf("XdndSelection"), m_nSource, time);
    Send(target, "XdndEnter", kVersion << 24, static_cast<long>(AtomOf(kUriList)), None, None);
    for (const Point& point : path) {
        Send(target, "XdndPosition", 0, long(point.x) << 16 | point.y, static_cast<long>(time),
             static_cast<long>(AtomOf("XdndActionCopy")));
        XClientMessageEvent status{};
        if (!WaitFor("XdndStatus", &status))
            return outcome;
        outcome.bAccepted = (status.data.l[1] & 1) != 0;
    }
    if (!outcome.bAccepted) {
        Send(target, "XdndLeave", 0, 0, 0, 0);
        return outcome;
    }
    Send(target, "XdndDrop", 0, static_cast<long>(time), 0, 0);
    XClientMessageEvent finished{};
    outcome.bFinished = WaitFor("XdndFinished", &finished);
    outcome.bTaken = outcome.bFinished && (finished.data.l[1] & 1) != 0;
    return outcome;
}

std::string UriList(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) {
        text += "file://";
        for (unsigned char c : file) {
            const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' ||
                                c == '.' || c == '~';
            if (bPlain) {
                text += static_cast<char>(c);
            } else {
                char szEscape[4];
                std::snprintf(szEscape, sizeof szEscape, "%%%02X", c);
                text += szEscape;
            }
        }
        text += "\r\n";
    }
    return text;
}

} // namespace kavtest
