#pragma once

#include "joined_source.h"

#include "kavcatalog.h"

#include <cstdint>
#include <string>
#include <vector>

// The byte ranges of a channel's recordings (in a catalog with their folder
// added) that hold its footage from llFrom to llTo (wall-clock stamps), in
// time order, to be read as one recording. The first range begins at the
// key frame at or before llFrom. Where recordings overlap (the same minutes
// copied twice) the footage is taken once: the earlier recording to its
// end, then the next one from its first key frame after that. Each range
// ends after its recording's last whole chunk. False with the reason in
// *pError when no footage of the channel lies in the range.
bool ChannelRanges(KV_CATALOG* pCatalog, const std::string& channel, int64_t llFrom, int64_t llTo,
                   std::vector<SSourceRange>* pRanges, std::string* pError);
