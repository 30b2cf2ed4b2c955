#include "recording_output.h"

#include "progress_line.h"
#include "recording_writer.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The player refuses recordings of 2 GiB or more.
constexpr int64_t kMaxFileSize = INT_MAX;
// Records of one kind held back while waiting for the other kind; past this
// the streams are too far apart in the input and are written as they come.
constexpr size_t kMaxQueued = 1000;

// The temporary file's name for the signal handler, which may only use what
// is async-signal-safe.
char g_szTempPath[4096];
volatile sig_atomic_t g_bHaveTemp = 0;

void RemoveTempAndDie(int sig) {
    if (g_bHaveTemp)
        unlink(g_szTempPath);
    EndProgressLine();
    static const char kMessage[] = "kavmux: stopped by a signal; the output was not written\n";
    const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)written;
    std::signal(sig, SIG_DFL);
    raise(sig);
}

void SetSignalTemp(const std::string& path) {
    g_bHaveTemp = 0;
    if (path.empty() || path.size() >= sizeof g_szTempPath)
        return;
    std::memcpy(g_szTempPath, path.c_str(), path.size() + 1);
    g_bHaveTemp = 1;
}

} // namespace

void InstallCleanupOnSignal() {
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
}

CRecordingOutput::~CRecordingOutput() {
    if (m_pFile && !ToStdout())
        std::fclose(m_pFile);
    if (!m_TempPath.empty() && !m_bCommitted) {
        SetSignalTemp("");
        unlink(m_TempPath.c_str());
    }
}

bool CRecordingOutput::Fail(const std::string& error) {
    if (m_Error.empty())
        m_Error = error;
    return false;
}

bool CRecordingOutput::Open() {
    if (ToStdout()) {
        m_pFile = stdout;
        return true;
    }
    struct stat st;
    if (stat(m_Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(m_Path + " is a folder");
    // The rename at the end would put the recording in place of a device or pipe.
    if (stat(m_Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Fail(m_Path + " is not a regular file");
    const size_t slash = m_Path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : m_Path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_Path : m_Path.substr(slash + 1);
    std::string temp = folder + (slash == std::string::npos ? "/" : "") + "." + name + ".XXXXXX";
    // Signals wait until the handler knows the name of the file just made.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    const int fd = mkstemp(temp.data());
    const int err = errno;
    if (fd >= 0) {
        m_TempPath = temp;
        SetSignalTemp(m_TempPath);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0)
        return Fail("cannot write " + m_Path + ": " + std::strerror(err));
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    m_pFile = fdopen(fd, "wb");
    if (!m_pFile) {
        close(fd);
        return Fail("cannot write " + m_Path + ": " + std::strerror(errno));
    }
    return true;
}

bool CRecordingOutput::Write(const SRecord& record) {
    m_llWritten += int64_t(record.bytes.size());
    if (m_llWritten > kMaxFileSize)
        return Fail("the recording would reach 2 GiB, which the player refuses; use a shorter "
                    "input or a smaller --size");
    if (!recwriter::WriteAll(m_pFile, record.bytes))
        return Fail("cannot write " + (ToStdout() ? std::string("standard output") : m_Path) +
                    ": " + std::strerror(errno));
    return true;
}

bool CRecordingOutput::Drain() {
    while (!m_Video.empty() || !m_Audio.empty()) {
        const bool waitAudio = m_Audio.empty() && !m_bAudioEnded && m_Video.size() < kMaxQueued;
        const bool waitVideo = m_Video.empty() && !m_bVideoEnded && m_Audio.size() < kMaxQueued;
        if (waitAudio || waitVideo)
            return true;
        const bool audioFirst = m_Video.empty() || (!m_Audio.empty() && m_Audio.front().llTime <
                                                                            m_Video.front().llTime);
        std::deque<SRecord>& queue = audioFirst ? m_Audio : m_Video;
        if (!Write(queue.front()))
            return false;
        queue.pop_front();
    }
    return true;
}

bool CRecordingOutput::PutVideo(const std::vector<uint8_t>& unit, int64_t llTime, bool bKey,
                                int nStream) {
    if (unit.size() > size_t(512000 - 24))
        return Fail("a frame at " + std::to_string(llTime) + " us is " +
                    std::to_string(unit.size()) +
                    " bytes, more than the player takes (511976); make it smaller with --size");
    SRecord record{llTime, {}};
    if (bKey)
        recwriter::AppendKeyMarker(record.bytes, llTime, nStream == 0);
    recwriter::AppendVideo(record.bytes, unit.data(), uint32_t(unit.size()), llTime, nStream);
    m_Video.push_back(std::move(record));
    m_llLastVideoTime = llTime;
    return Drain();
}

bool CRecordingOutput::PutAudio(const uint8_t* pBody, int nSize, int64_t llTime) {
    SRecord record{llTime, {}};
    recwriter::AppendAudio(record.bytes, pBody, uint16_t(nSize));
    m_Audio.push_back(std::move(record));
    return Drain();
}

void CRecordingOutput::EndVideo() {
    m_bVideoEnded = true;
}
void CRecordingOutput::EndAudio() {
    m_bAudioEnded = true;
}

bool CRecordingOutput::Commit() {
    m_bVideoEnded = m_bAudioEnded = true;
    if (!Drain())
        return false;
    std::FILE* file = m_pFile;
    m_pFile = nullptr;
    if (ToStdout()) {
        if (std::fflush(file) != 0)
            return Fail(std::string("cannot write standard output: ") + std::strerror(errno));
        m_bCommitted = true;
        return true;
    }
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        const int err = errno;
        std::fclose(file);
        return Fail("cannot write " + m_Path + ": " + std::strerror(err));
    }
    if (std::fclose(file) != 0)
        return Fail("cannot write " + m_Path + ": " + std::strerror(errno));
    if (!RenameIntoPlace())
        return false;
    m_bCommitted = true;
    SetSignalTemp("");
    return true;
}

// Gives the temporary file the output's name; without bReplace only while no
// file has that name, also one that appeared during the run.
bool CRecordingOutput::RenameIntoPlace() {
    if (m_bReplace) {
        if (std::rename(m_TempPath.c_str(), m_Path.c_str()) != 0)
            return Fail("cannot write " + m_Path + ": " + std::strerror(errno));
        return true;
    }
    if (renameat2(AT_FDCWD, m_TempPath.c_str(), AT_FDCWD, m_Path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
    if (err == EINVAL || err == ENOSYS) {
        if (link(m_TempPath.c_str(), m_Path.c_str()) == 0) {
            unlink(m_TempPath.c_str());
            return true;
        }
        err = errno;
    }
    if (err == EEXIST)
        return Fail(m_Path + " appeared while the recording was made; nothing was replaced "
                             "(--force replaces it)");
    return Fail("cannot write " + m_Path + ": " + std::strerror(err));
}
