#pragma once

// The language string that says why KV_H264_OpenFile refused a file, from the
// reason the library gives (a KV_ERROR_ code); 0 for a reason the dialog has
// no words of its own for.
int OpenReasonString(int nError);
