#include "open_refusal.h"

#include "recording_census.h"
#include "stream/chunk_format.h"
#include "stream/file_player.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The smallest file the forward search of the index reads a block of.
constexpr long long kMinOpenSize = 4096;

} // namespace

std::string RefusalBeforeOpen(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a recording";
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    if (st.st_size > INT_MAX)
        return "is 2 GiB or larger; the player refuses such files (its file offsets are 32-bit)";
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return std::string("cannot be read: ") + std::strerror(errno);
    std::fclose(file);
    if (st.st_size < kMinOpenSize)
        return "is " + std::to_string(st.st_size) +
               " bytes long; the player needs at least 4096 bytes to find its first video chunk";
    return "";
}

std::string RefusalAfterScan(const CRecordingCensus& c) {
    const CStreamCensus& v0 = c.m_Video[0];
    if (v0.m_nChunks == 0 && c.m_Video[1].m_nChunks)
        return "holds video of stream 1 only (" + std::to_string(c.m_Video[1].m_nChunks) +
               " chunks); the player plays stream 0, so it does not open the file";
    if (v0.m_nChunks == 0 && c.m_Audio.m_nChunks)
        return "holds sound chunks but no video chunk, so the player does not open it";
    if (v0.m_nChunks == 0)
        return "is not a recording: it holds no video or sound chunk at all";
    if (v0.m_llFirstPos + kVideoHeaderSize > 8150096)
        return "has its first stream-0 video chunk at offset " + std::to_string(v0.m_llFirstPos) +
               ", beyond the first 8150096 bytes in which the player looks for it, so the player "
               "does not open it";
    return "has its first stream-0 video chunk at offset " + std::to_string(v0.m_llFirstPos) +
           " in the file's last, short block, which the player's search does not read, so the "
           "player does not open it";
}

std::string OpenOrSayWhy(const char* path, CFilePlayer& player) {
    const std::string before = RefusalBeforeOpen(path);
    if (!before.empty() || player.OpenRecording(path))
        return before;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return std::string("cannot be read: ") + std::strerror(errno);
    CRecordingCensus census;
    const bool scanned = census.Scan(file);
    const int err = errno;
    std::fclose(file);
    return scanned ? RefusalAfterScan(census)
                   : std::string("cannot be read: ") + std::strerror(err);
}
