#pragma once

#include <cstdio>

// Where decoding may start for a picture at nEnd: the offset of the last
// stream-0 key-frame marker that lies wholly before nEnd, searched backward
// in large blocks no further than nReach bytes; -1 when there is none or a
// read fails. The file position is left anywhere. A seek uses it to go back
// over key-frame groups of any length in a few reads.
long FindKeyMarkerBefore(std::FILE* pFile, long nEnd, long nReach);
