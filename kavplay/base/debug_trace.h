#pragma once

// Receives progress and error texts from the frame buffer, the decoder and the
// engine, and discards them: the library emits no text of its own.
inline void DebugTrace(const char* /*pszFormat*/, ...) {}
