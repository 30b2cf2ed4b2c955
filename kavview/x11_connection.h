#pragma once

#include <cstdint>

struct xcb_connection_t;

// The X connection of the Qt application; null when Qt runs on no X server.
xcb_connection_t* XcbConnection();

// The atom of a name on that connection; 0 without one.
uint32_t InternAtom(const char* pszName);
