#pragma once

// Sends a ClientMessage to an X11 window: message type the atom of that name,
// format 32, data.l[0] = nValue, data.l[1] = data.l[2] = 0. Uses a connection of
// its own, shared by all callers and serialised; may be called from any thread.
// 1 when the server took the event for a live window, 0 otherwise (no server,
// no such window). A window that has gone never ends the process.
int SendWindowMessage(unsigned long nWindow, const char* pszAtomName, long nValue);

// Whether nWindow is a window of the X server, asked on the same connection,
// its X errors caught: 1 it is, 0 it is not, -1 no server answers.
int WindowExists(unsigned long nWindow);
