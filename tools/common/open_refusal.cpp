#include "open_refusal.h"

#include "recording_census.h"
#include "stream/chunk_format.h"
#include "stream/recording_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string CannotBeRead(int err) {
    return std::string("cannot be read: ") + std::strerror(err);
}

namespace {

// What the open's refusal says, in the tools' words where they say more.
std::string RefusalWords(ERecordingRefusal refusal, const CRecordingFile& recording) {
    switch (refusal) {
    case ERecordingRefusal::CannotOpen:
        return CannotBeRead(recording.OpenErrno());
    case ERecordingRefusal::TooShort:
        return "is " + std::to_string(recording.Size()) +
               " bytes long; the player needs at least " +
               std::to_string(CRecordingFile::kMinFileSize) +
               " bytes to find its first video chunk";
    default:
        return RefusalText(refusal);
    }
}

// Why the player found no first chunk in a file it could open and search,
// from what a full scan of it saw.
std::string RefusalAfterScan(const SRecordingCounts& c) {
    const SStreamCounts& v0 = c.video[0];
    if (v0.nChunks == 0 && c.video[1].nChunks)
        return "holds video of stream 1 only (" + std::to_string(c.video[1].nChunks) +
               " chunks); the player plays stream 0, so it does not open the file";
    if (v0.nChunks == 0 && c.audio.nChunks)
        return "holds sound chunks but no video chunk, so the player does not open it";
    if (v0.nChunks == 0)
        return "is not a recording: it holds no video or sound chunk at all";
    const std::string reach = std::to_string(CRecordingFile::kFirstChunkReach);
    if (v0.llFirstPos + kVideoHeaderSize > CRecordingFile::kFirstChunkReach)
        return "has its first stream-0 video chunk at offset " + std::to_string(v0.llFirstPos) +
               ", beyond the first " + reach +
               " bytes in which the player looks for it, so the player does not open it";
    return "has its first stream-0 video chunk at offset " + std::to_string(v0.llFirstPos) +
           " in the file's last, short block, which the player's search does not read, so the "
           "player does not open it";
}

} // namespace

std::string OpenOrSayWhy(const char* path, CRecordingFile& recording) {
    const ERecordingRefusal refusal = recording.Open(path);
    if (refusal == ERecordingRefusal::None)
        return "";
    if (refusal != ERecordingRefusal::NoVideo)
        return RefusalWords(refusal, recording);
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return CannotBeRead(errno);
    CRecordingCensus census;
    const bool scanned = census.Scan(file);
    const int err = errno;
    std::fclose(file);
    return scanned ? RefusalAfterScan(census.Counts()) : CannotBeRead(err);
}
