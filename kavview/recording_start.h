#pragma once

#include <QSize>
#include <QString>

#include <cstdint>

// What the first stream-0 video of a recording says: the picture size of its
// first sequence parameter set and the first stamp (microseconds of wall
// time since 1970). Read from the file's start, a bounded number of bytes.
struct SRecordingStart {
    QSize picture;          // decoded size; empty when no parameter set was found
    bool bHasStamp = false; // a stream-0 video chunk was found
    int64_t llFirstStamp = 0;
};

SRecordingStart ReadRecordingStart(const QString& strPath);
