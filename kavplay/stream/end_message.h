#pragma once

#include "kavplay.h"

#include <cstdint>

// Tells the caller's window that the recording has been played to its end
// (the ClientMessage named in kavplay.h). A window that no longer exists is
// passed over silently.
void PostEndMessage(KV_WINDOW hWnd, uint32_t uMsg);
