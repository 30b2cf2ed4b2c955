#pragma once

#include "activity_figure.h"
#include "catalog_db.h"
#include "folder_update.h"

#include <cstdint>
#include <string>
#include <vector>

// One recording's row.
struct SRecordingRow {
    int64_t llId = 0;
    std::string path;
    int64_t llSize = 0;
    std::string channel;
    int64_t llFirstTime = 0;
    int64_t llLastTime = 0;
    int nWidth = 0;
    int nHeight = 0;
    int nKeyFrames = 0;
    int64_t llReadTo = 0;
};

// What a channel's recordings add up to.
struct SChannelSpan {
    std::string channel;
    int nRecordings = 0;
    int64_t llFirstTime = 0;
    int64_t llLastTime = 0;
    int64_t llRecordedTime = 0; // overlaps counted once
    int nGaps = 0;
};

// The questions the catalog answers about the recordings below some folders.
class CCatalogQueries {
public:
    CCatalogQueries(CCatalogDb& db, const std::vector<SPathRange>& folders)
        : m_Db(db), m_Folders(folders) {}

    // The recordings of a channel ("" for all), by channel and first stamp;
    // false when the database cannot be read.
    bool Recordings(const std::string& channel, std::vector<SRecordingRow>* pRows) const;
    // The recording of a channel at llTime (the one that began first), or
    // the next one to begin after it (*pInGap set); false when none.
    bool RecordingAt(const std::string& channel, int64_t llTime, SRecordingRow* pRow,
                     bool* pInGap) const;
    // The key frame of a recording at or before llTime, else its first;
    // false when it has none.
    bool KeyFrameAt(int64_t llId, int64_t llTime, int64_t* pOffset, int64_t* pStamp) const;
    // The first key frame of a recording stamped after llTime; false when none is.
    bool KeyFrameAfter(int64_t llId, int64_t llTime, int64_t* pOffset, int64_t* pStamp) const;
    // The row of the recording at `path` below the folders; false when none is.
    bool RecordingOf(const std::string& path, SRecordingRow* pRow) const;
    // The channel's units of nSpan seconds that start from llFrom to before
    // llTo (seconds since 1970), in time order: of overlapping recordings the
    // larger figures.
    bool ActivityUnits(const std::string& channel, int nSpan, int64_t llFrom, int64_t llTo,
                       std::vector<SActivityUnit>* pUnits) const;

private:
    std::string FolderFilter(const char* pszPathColumn) const;
    int BindFolders(class CSqlStatement& statement, int nFirst) const;

    CCatalogDb& m_Db;
    const std::vector<SPathRange>& m_Folders;
};

// A time with no recording between two of a channel's.
struct SGap {
    std::string channel;
    int64_t llFrom = 0; // the last stamp before it
    int64_t llTo = 0;   // the first stamp after it
};

// The breaks longer than llGap between the recordings of each channel (rows
// by channel and first stamp); overlapping recordings leave none.
std::vector<SGap> ChannelGaps(const std::vector<SRecordingRow>& rows, int64_t llGap);

// Adds up the recordings of each channel (rows by channel and first stamp);
// breaks longer than llGap count as gaps.
std::vector<SChannelSpan> ChannelSpans(const std::vector<SRecordingRow>& rows, int64_t llGap);
