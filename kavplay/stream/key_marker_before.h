#pragma once

#include <cstdio>

// Where decoding may start for a picture at nEnd: the offset of the last
// stream-0 key-frame marker that lies wholly before nEnd, searched backward
// in large blocks no further than nReach bytes; -1 when there is none or a
// read fails. The file position is left anywhere. A seek uses it to go back
// over key-frame groups of any length in a few reads.
long FindKeyMarkerBefore(std::FILE* pFile, long nEnd, long nReach);

// The frames that decoding from the key frame of the stream-0 key-frame
// marker at nMarker takes before a picture comes out right, where that key
// frame is a recovery point: the count its SEI announces, from that frame on.
// 0 for an IDR picture, which decodes on its own, and when the first
// kPeekBytes after the marker hold no video chunk or no count, or cannot be
// read. The file position is left anywhere.
int CatchUpFramesAt(std::FILE* pFile, long nMarker);
