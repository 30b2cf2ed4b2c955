#pragma once

#include "platform/draw_surface.h"
#include "x11_connection.h"

// The two drawing paths of CDrawDevice: images on the device's connection,
// GL on the one GL thread of the server (x11_gl_thread.h).

// GLX: a context with shaders can be had for the window's screen and depth.
bool GlxUsable(CX11Connection& conn, const XWindowAttributes& attr);
// The window's news (resized, exposed) comes on `watch`, the caller's own
// connection, which must outlive the surface.
std::unique_ptr<CDrawSurface> CreateGlxSurface(CX11Connection& watch, Window nWindow, int nWidth,
                                               int nHeight);

// Images: the window's visual is true colour of 16, 24 or 32 bits per pixel.
bool ImageVisualUsable(CX11Connection& conn, const XWindowAttributes& attr);
std::unique_ptr<CImageSurface> CreateShmSurface(CX11Connection& conn, Window nWindow);
