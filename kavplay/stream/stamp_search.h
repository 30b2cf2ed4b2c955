#pragma once

#include "stream/recording_file.h"

#include <cstdint>

// Where the video chunks of a recording stand around a stamp, found by
// halving the file (its stamps rise in file order): the last chunk stamped
// at or before it (the first chunk when none is), and the first stamped after
// it (the file's size when none is). Moves the file's position; used where
// the recording's reads are held off (its player's lock).
struct SStampPlace {
    int64_t llAtOrBefore = 0;
    int64_t llAfter = 0;
};
SStampPlace FindStampPlace(CRecordingFile& recording, int64_t llStamp);
