#pragma once

#include <QWidget>

// Waits, up to nTimeoutMs, until the window manager has let go of a top-level
// window that was just hidden: its WM_STATE is no longer Normal or Iconic and
// the window is a child of the root window again. A window that is made the
// child of another window while the manager still holds it is lost: the
// manager's own unmap and reparent land after the program's. Without a window
// manager, or on a display other than X11, it returns at once.
void WaitUntilWithdrawn(WId nWindow, int nTimeoutMs = 2000);
