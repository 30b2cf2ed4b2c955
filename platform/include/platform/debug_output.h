#pragma once

// True while a debugger (any tracer) is attached to this process.
bool IsDebuggerAttached();

// Text for a debugger: written to standard error only while one is attached,
// otherwise dropped, so that a library never writes into its caller's output.
void DebugOutput(const char* pszText);
