#include "playback_measure.h"

#include "process_usage.h"
#include "test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

void CPictureCounter::Count(const void* pKey) {
    for (int i = 0; i < kSlots; ++i) {
        if (m_Keys[size_t(i)] == pKey) {
            ++m_Counts[size_t(i)];
            return;
        }
    }
    std::lock_guard<std::mutex> g(m_Lock);
    for (int i = 0; i < kSlots; ++i) {
        if (m_Keys[size_t(i)] == pKey || !m_Keys[size_t(i)]) {
            m_Keys[size_t(i)] = pKey;
            ++m_Counts[size_t(i)];
            return;
        }
    }
}

std::array<long, CPictureCounter::kSlots> CPictureCounter::Snapshot() const {
    std::array<long, kSlots> now{};
    for (int i = 0; i < kSlots; ++i)
        now[size_t(i)] = m_Counts[size_t(i)];
    return now;
}

long CPictureCounter::Total() const {
    long n = 0;
    for (const auto& c : m_Counts)
        n += c;
    return n;
}

void CPictureCounter::Clear() {
    for (auto& k : m_Keys)
        k = nullptr;
    for (auto& c : m_Counts)
        c = 0;
}

CPictureCounter& PicturesCounted() {
    static CPictureCounter counter;
    return counter;
}

int KV_CALL CountPicture(int, unsigned char* pPicture) {
    PicturesCounted().Count(pPicture);
    return 0;
}

void RunOrExit(const std::string& command, const char* pszProgram) {
    std::string output;
    if (kavtest::RunCommand(command + " 2>&1", &output) != 0) {
        std::fprintf(stderr, "%s: failed: %s\n%s", pszProgram, command.c_str(), output.c_str());
        std::exit(1);
    }
}

namespace {

const char g_aStreamKeys[CPictureCounter::kSlots] = {};

} // namespace

int KV_CALL CountFrame(int nStream, int) {
    PicturesCounted().Count(&g_aStreamKeys[nStream]);
    return 0;
}

KV_HANDLE PlayCounted(const std::string& path, unsigned long window, const char* pszProgram,
                      int nFrameStream) {
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    if (!h || KV_H264_Play(h, window) != 1 ||
        (nFrameStream >= 0 ? KV_H264_SetCallBackFrameInfo(h, nFrameStream, CountFrame)
                           : KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture)) != 1) {
        std::fprintf(stderr, "%s: cannot play %s\n", pszProgram, path.c_str());
        std::exit(1);
    }
    return h;
}

bool WaitForPictures(long n, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (PicturesCounted().Total() < n) {
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

SProcessUsage SumUsage(const std::vector<pid_t>& pids) {
    SProcessUsage sum;
    for (pid_t pid : pids) {
        const SProcessUsage one = RunningProcessUsage(pid);
        sum.cpu += one.cpu;
        sum.switches += one.switches;
    }
    return sum;
}

} // namespace

SRates FfmpegRates(const std::string& source, int nCount, int nThreads, double seconds,
                   const char* pszProgram) {
    using Clock = std::chrono::steady_clock;
    const std::string duration = std::to_string(seconds), threads = std::to_string(nThreads);
    const Clock::time_point started = Clock::now();
    std::vector<pid_t> pids;
    for (int i = 0; i < nCount; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-re", "-threads",
                   threads.c_str(), "-i", source.c_str(), "-t", duration.c_str(), "-f", "null", "-",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) {
            std::fprintf(stderr, "%s: fork failed\n", pszProgram);
            std::exit(1);
        }
        pids.push_back(pid);
    }
    std::this_thread::sleep_until(started + std::chrono::duration<double>(kFfmpegSettleSeconds));
    const Clock::time_point from = Clock::now();
    const SProcessUsage before = SumUsage(pids);
    std::this_thread::sleep_until(started +
                                  std::chrono::duration<double>(seconds - kFfmpegTailSeconds));
    const SProcessUsage after = SumUsage(pids);
    const double window = std::chrono::duration<double>(Clock::now() - from).count();
    for (pid_t pid : pids) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s: ffmpeg failed\n", pszProgram);
            std::exit(1);
        }
    }
    SRates rates;
    rates.cpu = (after.cpu - before.cpu) / window;
    rates.switches = double(after.switches - before.switches) / window;
    return rates;
}
