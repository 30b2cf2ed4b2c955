#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace kavtest {

// A drag of a file list onto other programs' windows, as a file manager
// makes one: the XDND protocol (version 5) from a window of its own on a
// connection of its own. The list is offered as text/uri-list through the
// XdndSelection, answered whenever the target asks, also while it decides
// whether it takes the drag.
class XdndDrag {
public:
    // On the display that DISPLAY names.
    XdndDrag();
    XdndDrag(const XdndDrag&) = delete;
    XdndDrag& operator=(const XdndDrag&) = delete;
    ~XdndDrag();

    bool Ok() const { return m_pDisplay != nullptr && m_nSource != 0; }

    struct Point {
        int x = 0, y = 0; // on the screen
    };
    struct Outcome {
        // An XdndAware window lay under the first point.
        bool bTarget = false;
        // The target's answer to the last position: it takes the drop.
        bool bAccepted = false;
        // It told the drop finished, and that it took the data.
        bool bFinished = false;
        bool bTaken = false;
    };

    // Enters the XdndAware window under the first point, moves over each
    // point in turn, and drops at the last one when the target accepts
    // there (else leaves). strUriList is the offered text, lines ending in
    // CR LF. Each answer is waited for up to 10 s.
    Outcome Drag(const std::vector<Point>& path, const std::string& strUriList);

private:
    Window TargetAt(Point point) const;
    void Send(Window target, const char* pszType, long l1, long l2, long l3, long l4);
    // Events until a client message of that type comes (true) or 10 s pass;
    // selection requests are answered meanwhile.
    bool WaitFor(const char* pszType, XClientMessageEvent* pMessage);
    void Answer(const XSelectionRequestEvent& request);
    // A time of the server's, from a change to a property of the source.
    Time ServerTime();
    Atom AtomOf(const char* pszName) const;

    Display* m_pDisplay = nullptr;
    Window m_nSource = 0;
    std::string m_strData;
};

// The text/uri-list of local files.
std::string UriList(const std::vector<std::string>& files);

} // namespace kavtest
