#pragma once

// Where the library's diagnostic texts go. A host may set a sink for the
// whole process; while none is set, texts meant for a debugger go to standard
// error only while one is attached, and every other text goes nowhere, so
// that a library never writes into its caller's output.
//
// Levels, most severe first; kavplay.h gives the same numbers to its callers.
constexpr int kDebugError = 1;
constexpr int kDebugWarning = 2;
constexpr int kDebugInfo = 3;
constexpr int kDebugDebug = 4;

// Receives one text; called by one thread at a time.
using DebugSink = void (*)(void* pUser, int nLevel, const char* pszText);

// True while a debugger (any tracer) is attached to this process.
bool IsDebuggerAttached();

// Sends the texts up to nMaxLevel to pfn (null: none). False for a level out
// of range. Once it returns, the previous sink is not running and is not
// called again; a sink must not call it.
bool SetDebugSink(DebugSink pfn, int nMaxLevel, void* pUser);

// Whether a text of the level would reach a sink: a cheap test before
// formatting one. Any thread.
bool DebugSinkWants(int nLevel);

// To the sink when it wants the level; without a sink, nowhere.
void DebugNote(int nLevel, const char* pszText);

// To the sink when it wants the level; without a sink, to standard error
// while a debugger is attached. The one-argument form is at kDebugInfo.
void DebugOutput(int nLevel, const char* pszText);
void DebugOutput(const char* pszText);
