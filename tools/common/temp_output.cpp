#include "temp_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file's name for the signal handler, which may only use what
// is async-signal-safe.
char g_szTempPath[4096];
volatile sig_atomic_t g_bHaveTemp = 0;
const char* g_pszStopMessage = nullptr;
void (*g_pfnBeforeMessage)() = nullptr;

void RemoveTempAndDie(int sig) {
    if (g_bHaveTemp)
        unlink(g_szTempPath);
    if (g_pfnBeforeMessage)
        g_pfnBeforeMessage();
    if (g_pszStopMessage) {
        const ssize_t written =
            write(STDERR_FILENO, g_pszStopMessage, std::strlen(g_pszStopMessage));
        (void)written;
    }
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

void InstallCleanupOnSignal(const char* pszMessage, void (*pfnBefore)()) {
    g_pszStopMessage = pszMessage;
    g_pfnBeforeMessage = pfnBefore;
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
}

CTempOutput::~CTempOutput() {
    if (!m_TempPath.empty() && !m_bCommitted) {
        SetSignalTemp("");
        unlink(m_TempPath.c_str());
    }
}

bool CTempOutput::Fail(const std::string& error) {
    if (m_Error.empty())
        m_Error = error;
    return false;
}

int CTempOutput::Create() {
    struct stat st;
    if (stat(m_Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(m_Path + " is a folder"), -1;
    // The rename at the end would put the file in place of a device or pipe.
    if (stat(m_Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Fail(m_Path + " is not a regular file"), -1;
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
        return Fail("cannot write " + m_Path + ": " + std::strerror(err)), -1;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

bool NameTaken(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Without bReplace the final name is taken only while no file has it.
bool CTempOutput::Commit(bool bReplace) {
    int err = 0;
    if (bReplace) {
        if (std::rename(m_TempPath.c_str(), m_Path.c_str()) != 0)
            err = errno;
    } else if (renameat2(AT_FDCWD, m_TempPath.c_str(), AT_FDCWD, m_Path.c_str(),
                         RENAME_NOREPLACE) != 0) {
        err = errno;
        // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
        if (err == EINVAL || err == ENOSYS) {
            err = link(m_TempPath.c_str(), m_Path.c_str()) == 0 ? 0 : errno;
            if (err == 0)
                unlink(m_TempPath.c_str());
        }
    }
    if (err == EEXIST)
        return Fail(m_Path + " appeared while the output was written; nothing was replaced "
                             "(--force replaces it)");
    if (err != 0)
        return Fail("cannot write " + m_Path + ": " + std::strerror(err));
    m_bCommitted = true;
    SetSignalTemp("");
    return true;
}
