#pragma once

#include "platform/draw_surface.h"
#include "x11_connection.h"

// The two drawing paths of CDrawDevice: images on the device's connection,
// GL on the one GL thread of the server (x11_gl_thread.h).

// GLX: a context with shaders can be had for the window's screen and depth.
bool GlxUsable(CX11Connection& conn, const XWindowAttributes& attr);
std::unique_ptr<CDrawSurface> CreateGlxSurface(Window nWindow, int nWidth, int nHeight);

// Images: the window's visual is true colour of 16, 24 or 32 bits per pixel.
bool ImageVisualUsable(CX11Connection& conn, const XWindowAttributes& attr);
std::unique_ptr<CImageSurface> CreateShmSurface(CX11Connection& conn, Window nWindow);
