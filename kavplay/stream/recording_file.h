#pragma once

#include "stream/chunk_format.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Why a file is not opened as a recording.
enum class ERecordingRefusal {
    None,
    AlreadyOpen,    // a recording is open in this object already
    CannotOpen,     // open or stat failed: OpenErrno() says why
    Folder,         // a folder
    NotRegularFile, // neither a regular file nor a block device
    TooShort,       // shorter than the first block of the first-chunk search
    NoMemory,       // no buffer for the search
    NoVideo,        // no stream-0 video chunk where the first-chunk search looks
};

// A short English text for a refusal ("is a folder").
const char* RefusalText(ERecordingRefusal eRefusal);

// One open recording and its index: where the video begins, the first and
// last time stamps, and the searches for tags that seeking and steps need.
// Recordings have no header and no index, so all of it comes from searching
// small blocks. Used on one thread at a time; the file position is shared by
// the searches and the reads.
class CRecordingFile {
public:
    // The forward search: blocks of kForwardBlock bytes, each after the first
    // beginning with the last kForwardCarry bytes of the one before, at most
    // kForwardMaxBlocks blocks after the first.
    static constexpr int kForwardBlock = 4096;
    static constexpr int kForwardCarry = kVideoHeaderSize - 1;
    static constexpr int kForwardMaxBlocks = 2000;
    // The backward search: blocks of kBackwardBlock bytes, at most
    // kBackwardMaxBlocks blocks after the first.
    static constexpr int kBackwardBlock = 512;
    static constexpr int kBackwardMaxBlocks = 8000;
    // A file shorter than one forward block holds no first chunk the search
    // can see; the first chunk's header must end within the first
    // kFirstChunkReach bytes.
    static constexpr int kMinFileSize = kForwardBlock;
    static constexpr long long kFirstChunkReach =
        kForwardBlock + (long long)kForwardMaxBlocks * (kForwardBlock - kForwardCarry);

    CRecordingFile() = default;
    CRecordingFile(const CRecordingFile&) = delete;
    CRecordingFile& operator=(const CRecordingFile&) = delete;
    virtual ~CRecordingFile();

    // Opens and indexes the recording; the file then stands on its first
    // chunk. Refused, nothing stays open.
    ERecordingRefusal Open(const char* pszPath);
    // The errno of the last CannotOpen refusal.
    int OpenErrno() const { return m_nOpenErrno; }
    bool IsOpen() const { return m_pFile != nullptr; }
    // The path it was opened with; empty when not open.
    const std::string& Path() const { return m_Path; }
    // Trades everything with another recording, open or not: a player goes
    // on with a recording opened ahead of time.
    void Swap(CRecordingFile& other);
    // The file, for readers that walk it themselves; null when not open.
    std::FILE* File() const { return m_pFile; }

    // Offsets and sizes are 64-bit: recordings of any size a file holds.
    int64_t Size() const { return m_llSize; }
    int64_t FirstChunkPos() const { return m_llFirstChunkPos; }
    int64_t FirstTime() const { return m_llFirstTime; }
    int64_t LastTime() const { return m_llLastTime; }
    // Whole seconds from the first to the last time stamp.
    int LengthSeconds() const;

    // Searches forward from the file position for a stream-0 video chunk;
    // found: the file stands on it and 1. Otherwise 0, the position kept.
    int FindFirstChunk(int64_t* pTime, int64_t* pOffset);
    // Time of a video chunk near the end of the file; the position is kept.
    int FindLastChunk(int64_t* pTime);
    // Searches backward from the file position for a stream-0 key-frame
    // marker; found: the file stands on its first byte and 1. Otherwise 0.
    int FindPrevKeyMarker(int64_t* pTime);

    void SeekTo(int64_t llOffset);
    int64_t Tell() const;
    // Reads up to nSize bytes at the file position, also past an end that
    // an earlier read met (the file may grow); returns the bytes read.
    int Read(uint8_t* pBuffer, int nSize);
    // Where a seek to fPercent (0 to 100) of the file aims: that share of
    // the bytes from the first chunk on, in hundredths cut to whole bytes.
    int64_t ShareTarget(float fPercent) const;

private:
    ERecordingRefusal Index(const char* pszPath);
    ERecordingRefusal CannotOpen();
    // FindFirstChunk's search: 1 found, 0 not found, -1 no buffer for it.
    int SearchForward(int64_t* pTime, int64_t* pOffset);
    enum class Search { LastChunk, KeyMarker };
    int SearchBackward(Search kind, int64_t* pTime);

    std::FILE* m_pFile = nullptr;
    std::string m_Path;
    int m_nOpenErrno = 0;
    int64_t m_llSize = 0;
    int64_t m_llFirstChunkPos = 0;
    int64_t m_llFirstTime = 0;
    int64_t m_llLastTime = 0;
};
