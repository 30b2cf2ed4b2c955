#pragma once

#include <cstdio>

// Where decoding may start for a picture at nEnd: the offset of the last
// stream-0 key-frame marker that lies wholly before nEnd, searched backward
// in large blocks no further than nReach bytes; -1 when there is none or a
// read fails. The file position is left anywhere. A seek uses it to go back
// over key-frame groups of any length in a few reads.
long FindKeyMarkerBefore(std::FILE* pFile, long nEnd, long nReach);

// Whether the key frame of the stream-0 key-frame marker at nMarker is a
// recovery point whose pictures come out only after a long run of frames
// (kLongCatchUpFrames or more), rather than an IDR picture that decodes on
// its own: looked at in the first kPeekBytes after the marker; false when
// they hold no video chunk or cannot be read. The file position is left
// anywhere.
bool StartsLongCatchUp(std::FILE* pFile, long nMarker);
constexpr int kLongCatchUpFrames = 8;
