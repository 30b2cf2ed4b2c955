#pragma once

// Receives progress and error texts from the frame buffer, the decoder and the
// engine: formatted and handed to the host's log callback when it takes debug
// texts, discarded otherwise (one test then), so that the library writes no
// text of its own.
void DebugTrace(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
