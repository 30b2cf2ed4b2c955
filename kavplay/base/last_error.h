#pragma once

// The reason of the calling thread's last failed call, a KV_ERROR_ code of
// kavplay.h. The exported calls clear it on entry; the code that fails sets
// it, the most precise place first: a reason already set is kept by the call
// that then fails with its own, more general, reason.
int LastError();
// Sets the thread's reason; returns 0, the failure value of most calls.
int SetLastError(int nError);
// Sets nError only when no reason is set yet; returns 0.
int FailWith(int nError);
// The reason in words; "unknown reason" for a number that is no code.
const char* ErrorText(int nError);
