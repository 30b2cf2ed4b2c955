#pragma once

// The one status line that a tool rewrites on standard error while it works.
// Anything else printed while it stands first ends it, so that a message
// never lands in the middle of it.
void ShowProgressLine(const char* pszText);
// Ends the line if one stands; safe to call from a signal handler.
void EndProgressLine();
