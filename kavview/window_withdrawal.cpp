#include "window_withdrawal.h"

#include "x11_connection.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xcb/xcb.h>

namespace {

// ICCCM: 1 is NormalState, 3 IconicState; no property or 0 is Withdrawn.
bool Managed(xcb_connection_t* pConnection, xcb_window_t nWindow, xcb_atom_t nWmState) {
    xcb_get_property_reply_t* pReply = xcb_get_property_reply(
        pConnection, xcb_get_property(pConnection, 0, nWindow, nWmState, nWmState, 0, 1), nullptr);
    bool bManaged = false;
    if (pReply && pReply->format == 32 && xcb_get_property_value_length(pReply) >= 4) {
        uint32_t nState = 0;
        std::memcpy(&nState, xcb_get_property_value(pReply), sizeof nState);
        bManaged = nState == 1 || nState == 3;
    }
    std::free(pReply);
    return bManaged;
}

bool ChildOfRoot(xcb_connection_t* pConnection, xcb_window_t nWindow) {
    xcb_query_tree_reply_t* pReply =
        xcb_query_tree_reply(pConnection, xcb_query_tree(pConnection, nWindow), nullptr);
    // A window that is gone has nothing to wait for.
    const bool bChild = !pReply || pReply->parent == pReply->root;
    std::free(pReply);
    return bChild;
}

} // namespace

void WaitUntilWithdrawn(WId nWindow, int nTimeoutMs) {
    xcb_connection_t* pConnection = XcbConnection();
    if (!pConnection)
        return;
    xcb_flush(pConnection);
    const xcb_atom_t nWmState = InternAtom("WM_STATE");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    const auto window = static_cast<xcb_window_t>(nWindow);
    while ((Managed(pConnection, window, nWmState) || !ChildOfRoot(pConnection, window)) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
