#include "open_refusal.h"

#include "stream/file_player.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The smallest file the forward search of the index reads a block of.
constexpr long long kMinOpenSize = 4096;

// Why the player would not open `path`, found before its own try.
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

} // namespace

std::string OpenOrSayWhy(const char* path, CFilePlayer& player) {
    std::string refusal = RefusalBeforeOpen(path);
    if (refusal.empty() && !player.OpenRecording(path))
        refusal = "holds no stream-0 video chunk that the player finds in its first 8150096 "
                  "bytes, so the player does not open it";
    return refusal;
}
