#pragma once

#include "platform/draw_surface.h"
#include "x11_connection.h"

// The two drawing paths of CDrawDevice, each on the device's connection.

// GLX: a context with shaders can be had on the window's screen.
bool GlxUsable(CX11Connection& conn, const XWindowAttributes& attr);
std::unique_ptr<CDrawSurface> CreateGlxSurface(CX11Connection& conn, Window nWindow, int nWidth,
                                               int nHeight);

// Images: the window's visual is true colour of 16, 24 or 32 bits per pixel.
bool ImageVisualUsable(CX11Connection& conn, const XWindowAttributes& attr);
std::unique_ptr<CImageSurface> CreateShmSurface(CX11Connection& conn, Window nWindow);
