#pragma once

// Which playback a thread of the library works for. A call that would wait
// for a thread must not be made on that thread; the thread's tag tells it so.
// The reader and render threads of one playback carry its tag from their
// start; every other thread carries none.

// The calling thread works for pTag from now on.
void TagThisThread(const void* pTag);

// True on a thread tagged with pTag (never for a null pTag).
bool ThisThreadTagged(const void* pTag);
