#include "language_switch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kSetTo1 = "defaultLanguage=1";
constexpr std::string_view kSetTo2 = "defaultLanguage=2";

class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    ~CFileDescriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Calls onMatch with the file offset of each occurrence of literal, in order,
// reading the file block by block. onMatch returns false to stop early. The
// result is false when reading failed.
template <typename F> bool ForEachMatch(int fd, std::string_view literal, F&& onMatch) {
    char block[65536];
    size_t nKept = 0; // tail of the previous block, where a match may begin
    off_t nBase = 0;  // file offset of block[0]
    for (;;) {
        const ssize_t nRead =
            pread(fd, block + nKept, sizeof block - nKept, nBase + static_cast<off_t>(nKept));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return false;
        if (nRead == 0)
            return true;
        const std::string_view text(block, nKept + static_cast<size_t>(nRead));
        for (size_t nPos = text.find(literal); nPos != std::string_view::npos;
             nPos = text.find(literal, nPos + literal.size()))
            if (!onMatch(nBase + static_cast<off_t>(nPos)))
                return true;
        // Too short to hold a whole match, so nothing found is found twice.
        nKept = std::min(text.size(), literal.size() - 1);
        std::memmove(block, block + text.size() - nKept, nKept);
        nBase += static_cast<off_t>(text.size() - nKept);
    }
}

bool WriteByte(int fd, char c, off_t nOffset) {
    for (;;) {
        const ssize_t nWritten = pwrite(fd, &c, 1, nOffset);
        if (nWritten == 1)
            return true;
        if (nWritten < 0 && errno != EINTR)
            return false;
    }
}

SwitchResult Fail(SwitchResult result, const char* pszConfigFile, const char* pszWhat, int nError,
                  std::string* pstrMessage) {
    if (pstrMessage)
        *pstrMessage = std::string("The language cannot be switched: ") + pszWhat + " " +
                       pszConfigFile + " (" + std::strerror(nError) + ").";
    return result;
}

} // namespace

SwitchResult SwitchDefaultLanguage(const char* pszConfigFile, std::string* pstrMessage) {
    // Opened for reading and writing, never created. O_NONBLOCK keeps a FIFO
    // or device in its place from blocking the open; such files are refused.
    const CFileDescriptor file(open(pszConfigFile, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) {
        const int nError = errno;
        if (nError == ENOENT || nError == ENOTDIR)
            return Fail(SwitchResult::Missing, pszConfigFile, "there is no configuration file",
                        nError, pstrMessage);
        if (nError == EACCES || nError == EPERM || nError == EROFS || nError == ETXTBSY)
            return Fail(SwitchResult::ReadOnly, pszConfigFile, "cannot write", nError, pstrMessage);
        return Fail(SwitchResult::Failed, pszConfigFile, "cannot open", nError, pstrMessage);
    }
    struct stat status;
    if (fstat(file.Get(), &status) != 0)
        return Fail(SwitchResult::Failed, pszConfigFile, "cannot read", errno, pstrMessage);
    if (!S_ISREG(status.st_mode))
        return Fail(SwitchResult::Failed, pszConfigFile, "not a plain file:", EINVAL, pstrMessage);

    bool bHas2 = false;
    if (!ForEachMatch(file.Get(), kSetTo2, [&](off_t) {
            bHas2 = true;
            return false;
        }))
        return Fail(SwitchResult::Failed, pszConfigFile, "cannot read", errno, pstrMessage);
    const std::string_view from = bHas2 ? kSetTo2 : kSetTo1;
    const char cDigit = bHas2 ? '1' : '2';

    // Only the digit of each match changes, one byte written in place at a
    // time, so the file is at every moment either as it was or switched, with
    // its length, line ends, owner and permissions untouched.
    bool bChanged = false;
    int nWriteError = 0;
    const bool bRead = ForEachMatch(file.Get(), from, [&](off_t nOffset) {
        if (!WriteByte(file.Get(), cDigit, nOffset + static_cast<off_t>(from.size() - 1))) {
            nWriteError = errno;
            return false;
        }
        bChanged = true;
        return true;
    });
    if (!bRead)
        return Fail(SwitchResult::Failed, pszConfigFile, "cannot read", errno, pstrMessage);
    if (nWriteError != 0)
        return Fail(nWriteError == EROFS ? SwitchResult::ReadOnly : SwitchResult::Failed,
                    pszConfigFile, "cannot write", nWriteError, pstrMessage);
    if (!bChanged)
        return SwitchResult::NoSetting;
    if (fsync(file.Get()) != 0)
        return Fail(SwitchResult::Failed, pszConfigFile, "cannot write", errno, pstrMessage);
    return SwitchResult::Switched;
}
