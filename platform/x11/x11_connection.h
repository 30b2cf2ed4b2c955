#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>

// An X connection of the library's own. Its X errors are counted here instead
// of reaching Xlib's default handlers (which end the process), and the loss of
// the connection marks it broken instead of exiting.
class CX11Connection {
public:
    static std::unique_ptr<CX11Connection> Open();
    CX11Connection(const CX11Connection&) = delete;
    CX11Connection& operator=(const CX11Connection&) = delete;
    ~CX11Connection();

    Display* Dpy() const { return m_pDisplay; }
    bool Broken() const { return m_bBroken.load(std::memory_order_relaxed); }
    // The connection's socket, or -1 once it broke.
    int Fd() const { return Broken() ? -1 : ConnectionNumber(m_pDisplay); }

    // Errors counted since the last call of TakeErrors (requests already sent
    // are waited for first): the error-free test of a group of requests.
    int TakeErrors();
    // The same without waiting: the errors Xlib has read so far.
    int TakeReportedErrors() {
        return m_nErrors.exchange(0, std::memory_order_relaxed) + (Broken() ? 1 : 0);
    }

    // Size of the window's inside (its client area): 1, or 0 when it has gone.
    int GetClientSize(Window nWindow, int* pWidth, int* pHeight);

    // Called by the process-wide handlers.
    void OnError() { m_nErrors.fetch_add(1, std::memory_order_relaxed); }
    void OnBroken() { m_bBroken.store(true, std::memory_order_relaxed); }

private:
    explicit CX11Connection(Display* pDisplay) : m_pDisplay(pDisplay) {}

    Display* m_pDisplay;
    std::atomic<int> m_nErrors{0};
    std::atomic<bool> m_bBroken{false};
};
