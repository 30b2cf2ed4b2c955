#include "language_switch.h"

#include "profile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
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

SwitchResult Fail(SwitchResult result, int nError, int* pnError) {
    if (pnError)
        *pnError = nError;
    return result;
}

SwitchResult OpenFailure(int nError, int* pnError) {
    if (nError == ENOENT || nError == ENOTDIR)
        return Fail(SwitchResult::Missing, nError, pnError);
    if (nError == EACCES || nError == EPERM || nError == EROFS || nError == ETXTBSY)
        return Fail(SwitchResult::ReadOnly, nError, pnError);
    return Fail(SwitchResult::Failed, nError, pnError);
}

// Makes every missing folder above pszFile, private to the user as the XDG
// rules ask of the folders they name. 0 or the error number.
int MakeFoldersFor(const std::string& file) {
    for (size_t nSlash = file.find('/', 1); nSlash != std::string::npos;
         nSlash = file.find('/', nSlash + 1)) {
        const std::string folder = file.substr(0, nSlash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

bool WriteAll(int fd, const std::string& text) {
    size_t nDone = 0;
    while (nDone < text.size()) {
        const ssize_t nWritten = write(fd, text.data() + nDone, text.size() - nDone);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            return false;
        nDone += static_cast<size_t>(nWritten);
    }
    return true;
}

} // namespace

SwitchResult SwitchDefaultLanguage(const char* pszConfigFile, int* pnError) {
    // Opened for reading and writing, never created. O_NONBLOCK keeps a FIFO
    // or device in its place from blocking the open; such files are refused.
    const CFileDescriptor file(open(pszConfigFile, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0)
        return OpenFailure(errno, pnError);
    struct stat status;
    if (fstat(file.Get(), &status) != 0)
        return Fail(SwitchResult::Failed, errno, pnError);
    if (!S_ISREG(status.st_mode))
        return Fail(SwitchResult::Failed, EINVAL, pnError);

    bool bHas2 = false;
    if (!ForEachMatch(file.Get(), kSetTo2, [&](off_t) {
            bHas2 = true;
            return false;
        }))
        return Fail(SwitchResult::Failed, errno, pnError);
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
        return Fail(SwitchResult::Failed, errno, pnError);
    if (nWriteError != 0)
        return Fail(nWriteError == EROFS ? SwitchResult::ReadOnly : SwitchResult::Failed,
                    nWriteError, pnError);
    if (!bChanged)
        return SwitchResult::NoSetting;
    if (fsync(file.Get()) != 0)
        return Fail(SwitchResult::Failed, errno, pnError);
    return SwitchResult::Switched;
}

SwitchResult SwitchUserLanguage(const char* pszShippedFile, const char* pszUserFile, int* pnError) {
    if (!pszUserFile || pszUserFile[0] != '/')
        return Fail(SwitchResult::Missing, ENOENT, pnError);
    char szValue[1024];
    bool bCreated = false;
    if (!ReadProfileEntry(pszUserFile, "sysbase", "defaultLanguage", szValue, sizeof szValue)) {
        if (!ReadProfileEntry(pszShippedFile, "sysbase", "defaultLanguage", szValue,
                              sizeof szValue) ||
            szValue[0] == '\0')
            std::strcpy(szValue, "1");
        const std::string file = pszUserFile;
        if (const int nError = MakeFoldersFor(file))
            return OpenFailure(nError, pnError);
        int fd = open(pszUserFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        bCreated = fd >= 0;
        if (!bCreated && errno == EEXIST)
            fd = open(pszUserFile, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return OpenFailure(errno, pnError);
        const CFileDescriptor added(fd);
        // A section of its own: whatever the file held before stays as it was.
        const std::string setting =
            std::string(bCreated ? "" : "\n") + "[sysbase]\ndefaultLanguage=" + szValue + "\n";
        if (!WriteAll(added.Get(), setting)) {
            const int nError = errno;
            if (bCreated)
                unlink(pszUserFile);
            return Fail(SwitchResult::Failed, nError, pnError);
        }
    }
    const SwitchResult result = SwitchDefaultLanguage(pszUserFile, pnError);
    if (result == SwitchResult::NoSetting && bCreated)
        unlink(pszUserFile);
    return result;
}
