#include "kav_version.h"
#include "kavplay.h"
#include "recording_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using kavtest::TempDir;

namespace {

std::vector<uint8_t> Recording(int frames) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> body(2000, 0x22);
    for (int i = 0; i < frames; ++i) {
        recwriter::AppendKeyMarker(out, 3000000 + i * 40000);
        recwriter::AppendVideo(out, body.data(), 2000, 3000000 + i * 40000);
    }
    return out;
}

int OpenDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d))
        ++n;
    closedir(d);
    return n;
}

int FrameInfo(int, int) {
    return 0;
}
int FrameYUV(int, unsigned char*) {
    return 0;
}

} // namespace

TEST(Exports, EveryFunctionRefusesANullHandle) {
    const KV_HANDLE h = nullptr;
    const int results[] = {
        KV_H264_CloseFile(h),
        KV_H264_CloseDecoder(h),
        KV_H264_Play(h, 1),
        KV_H264_Stop(h),
        KV_H264_Pause(h, 1),
        KV_H264_SetPlayRate(h, 1),
        KV_H264_OneByOne(h, 0),
        KV_H264_PrevFrame(h),
        KV_H264_SetPlayPos(h, 50.0f),
        KV_H264_GetPlayPos(h),
        KV_H264_SetFileEndMsg(h, 1, 5120),
        KV_H264_GetFileTime(h),
        KV_H264_GetPlayedTime(h),
        KV_H264_OpenSound(h),
        KV_H264_CloseSound(h),
        KV_H264_GetVolume(h),
        KV_H264_SetVolume(h, 50),
        KV_H264_SetOsdInfo(h, 1, "x", 0),
        KV_H264_SetCallBackFrameInfo(h, 1, FrameInfo),
        KV_H264_SetCallBackFrameYUVData(h, 1, FrameYUV),
        KV_H264_CaptureImage(h, "/tmp"),
    };
    for (int r : results)
        EXPECT_EQ(r, 0);
    EXPECT_EQ(KV_H264_OpenFile(nullptr), nullptr);
}

TEST(Exports, AnOpenHandleAnswersTheRulesOfItsState) {
    TempDir dir;
    kavtest::WriteFile(dir.File("rec"), Recording(200));
    KV_HANDLE h = KV_H264_OpenFile(dir.File("rec").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(KV_H264_GetFileTime(h), 7);
    EXPECT_EQ(KV_H264_GetPlayedTime(h), 0);
    EXPECT_EQ(KV_H264_GetPlayPos(h), 0);
    EXPECT_EQ(KV_H264_SetFileEndMsg(h, 0, 5120), 1);
    EXPECT_EQ(KV_H264_Stop(h), 0);
    EXPECT_EQ(KV_H264_SetVolume(h, 10), 0);
    for (int rate : {-5, 5})
        EXPECT_EQ(KV_H264_SetPlayRate(h, rate), 0);
    for (int rate : {-4, 4, 0})
        EXPECT_EQ(KV_H264_SetPlayRate(h, rate), 1);
    EXPECT_EQ(KV_H264_Pause(h, 1), 1);
    EXPECT_EQ(KV_H264_Pause(h, 0), 1);
    for (float pct : {-0.5f, 100.5f})
        EXPECT_EQ(KV_H264_SetPlayPos(h, pct), 0);
    EXPECT_EQ(KV_H264_SetPlayPos(h, 100.0f), 1);
    EXPECT_EQ(KV_H264_SetPlayPos(h, 50.0f), 1);
    EXPECT_EQ(KV_H264_GetPlayedTime(h), 4); // chunk 100 of 200, stamped 3 s + 4 s
    EXPECT_EQ(KV_H264_SetPlayPos(h, 0.0f), 1);
    EXPECT_EQ(KV_H264_GetPlayedTime(h), 0);
    // Not playing: these do nothing and answer 0.
    EXPECT_EQ(KV_H264_OneByOne(h, 0), 0);
    EXPECT_EQ(KV_H264_PrevFrame(h), 0);
    EXPECT_EQ(KV_H264_OpenSound(h), 0);
    EXPECT_EQ(KV_H264_CloseSound(h), 0);
    EXPECT_EQ(KV_H264_GetVolume(h), 0);
    EXPECT_EQ(KV_H264_SetOsdInfo(h, 1, "abc", 0), 0);
    EXPECT_EQ(KV_H264_SetCallBackFrameInfo(h, 1, FrameInfo), 0);
    EXPECT_EQ(KV_H264_SetCallBackFrameYUVData(h, 1, FrameYUV), 0);
    EXPECT_EQ(KV_H264_CaptureImage(h, dir.Path().c_str()), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);

    KV_HANDLE h2 = KV_H264_OpenFile(dir.File("rec").c_str());
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(KV_H264_CloseDecoder(h2), 1);
}

TEST(Exports, BadFilesAreRefusedOrOpenedWithoutHarm) {
    TempDir dir;
    std::mt19937 rng(7);
    std::vector<uint8_t> random(200000);
    for (auto& b : random)
        b = uint8_t(rng());
    std::vector<uint8_t> truncated = Recording(100);
    truncated.resize(truncated.size() - 1000);
    std::vector<uint8_t> huge = Recording(100);
    for (size_t i = 28; i < huge.size(); i += 2028 + 24)
        huge[i + 11] = 0x7F; // lengths of about 2 GB
    std::vector<uint8_t> shortFile = Recording(1);
    shortFile.resize(30);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"empty", {}},  {"short", shortFile}, {"random", random}, {"truncated", truncated},
        {"huge", huge},
    };
    for (const auto& [name, bytes] : files)
        kavtest::WriteFile(dir.File(name), bytes);
    mkdir(dir.File("folder").c_str(), 0755);

    const int descriptors = OpenDescriptors();
    std::vector<std::string> names = {"missing", "folder"};
    for (const auto& f : files)
        names.push_back(f.first);
    for (const std::string& name : names) {
        struct stat before {};
        stat(dir.File(name).c_str(), &before);
        int played = 0, length = 0;
        const std::string out = kavtest::CapturedOutput([&] {
            KV_HANDLE h = KV_H264_OpenFile(dir.File(name).c_str());
            if (h) {
                length = KV_H264_GetFileTime(h);
                KV_H264_SetPlayPos(h, 75.0f);
                played = KV_H264_GetPlayedTime(h);
                KV_H264_CloseFile(h);
            }
        });
        EXPECT_EQ(out, "") << name;
        EXPECT_GE(length, 0) << name;
        EXPECT_GE(played, 0) << name;
        struct stat after {};
        stat(dir.File(name).c_str(), &after);
        EXPECT_EQ(after.st_size, before.st_size) << name;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << name;
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // Only the truncated and the huge-length files hold a stream-0 chunk header.
    for (const char* name : {"missing", "folder", "empty", "short", "random"})
        EXPECT_EQ(KV_H264_OpenFile(dir.File(name).c_str()), nullptr) << name;
}

// What a host's log callback got, from whichever thread of the library.
class HostLog {
public:
    static void KV_CALL Collect(void* pUser, int nLevel, const char* pszText) {
        HostLog* log = static_cast<HostLog*>(pUser);
        std::lock_guard<std::mutex> lock(log->m_Lock);
        log->m_Lines.push_back({nLevel, pszText});
        log->m_Changed.notify_all();
    }

    // Whether a line holding the text comes at the level within ten seconds.
    bool WaitFor(int nLevel, const std::string& text) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& [level, line] : m_Lines)
                if (level == nLevel && line.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }

    std::vector<std::pair<int, std::string>> Lines() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Lines;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Lines.clear();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<std::pair<int, std::string>> m_Lines;
};

TEST(Exports, TheLogCallbackGetsTheDiagnosticsUpToItsLevelAndNothingReachesStandardError) {
    TempDir dir;
    kavtest::WriteFile(dir.File("rec"), Recording(50));
    HostLog log;
    for (int level : {0, KV_LOG_DEBUG + 1})
        EXPECT_EQ(KV_H264_SetLogCallback(HostLog::Collect, level, &log), 0) << level;
    ASSERT_EQ(KV_H264_SetLogCallback(HostLog::Collect, KV_LOG_DEBUG, &log), 1);
    KV_HANDLE h = KV_H264_OpenFile(dir.File("rec").c_str());
    ASSERT_NE(h, nullptr);
    const std::string out = kavtest::CapturedOutput([&] {
        ASSERT_EQ(KV_H264_Play(h, 0), 1);
        // The decoder is made on the caller's thread, inside Play.
        EXPECT_TRUE(log.WaitFor(KV_LOG_DEBUG, "DecoderInit"));
        // The frame buffer, fed by the reader thread.
        EXPECT_TRUE(log.WaitFor(KV_LOG_DEBUG, "m_iCountSaveFrame"));
        KV_H264_Stop(h);
    });
    EXPECT_EQ(out, "");
    for (const auto& [level, line] : log.Lines())
        EXPECT_TRUE(!line.empty() && line.back() == '\n') << line;

    // Errors only: the debug lines of a new start are not passed on.
    ASSERT_EQ(KV_H264_SetLogCallback(HostLog::Collect, KV_LOG_ERROR, &log), 1);
    log.Clear();
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    KV_H264_Stop(h);
    for (const auto& [level, line] : log.Lines())
        EXPECT_LE(level, KV_LOG_ERROR) << line;

    // No callback: nothing reaches the old one, and without a debugger
    // nothing reaches standard error either.
    ASSERT_EQ(KV_H264_SetLogCallback(nullptr, KV_LOG_DEBUG, nullptr), 1);
    log.Clear();
    EXPECT_EQ(kavtest::CapturedOutput([&] {
                  KV_H264_Play(h, 0);
                  KV_H264_Stop(h);
              }),
              "");
    EXPECT_TRUE(log.Lines().empty());
    KV_H264_CloseFile(h);
}

// What each shared library of the player exports: its calls, each under the
// library's version node, and the node itself; nothing else.
struct ExportedCalls {
    const char* pszLibrary;
    const char* pszNode;
    std::vector<std::string> calls;
};

class LibraryExports : public testing::TestWithParam<ExportedCalls> {};

TEST_P(LibraryExports, AreExactlyItsCallsUnderItsVersionNode) {
    const ExportedCalls& want = GetParam();
    const std::string lib = kavtest::BinDir() + "/" + want.pszLibrary;
    std::string symbols;
    ASSERT_EQ(kavtest::RunCommand("nm -D --defined-only " + kavtest::ShellQuote(lib) +
                                      " | awk '{print $3}' | LC_ALL=C sort",
                                  &symbols),
              0);
    std::vector<std::string> expected = {want.pszNode};
    for (const std::string& call : want.calls)
        expected.push_back(call + "@@" + want.pszNode);
    std::sort(expected.begin(), expected.end());
    std::string joined;
    for (const std::string& name : expected)
        joined += name + "\n";
    EXPECT_EQ(symbols, joined);

    std::string dynamic;
    ASSERT_EQ(kavtest::RunCommand("objdump -p " + kavtest::ShellQuote(lib), &dynamic), 0);
    const std::string soname = std::string(want.pszLibrary) + ".1";
    EXPECT_NE(dynamic.find("SONAME               " + soname), std::string::npos) << dynamic;
}

INSTANTIATE_TEST_SUITE_P(
    Player, LibraryExports,
    testing::Values(ExportedCalls{"libkavplay.so",
                                  "KAVPLAY_1",
                                  {"KV_H264_CaptureImage",
                                   "KV_H264_CloseDecoder",
                                   "KV_H264_CloseFile",
                                   "KV_H264_CloseSound",
                                   "KV_H264_GetErrorText",
                                   "KV_H264_GetFileTime",
                                   "KV_H264_GetLastError",
                                   "KV_H264_GetPlayPos",
                                   "KV_H264_GetPlayedTime",
                                   "KV_H264_GetVersion",
                                   "KV_H264_GetVolume",
                                   "KV_H264_OneByOne",
                                   "KV_H264_OpenFile",
                                   "KV_H264_OpenSound",
                                   "KV_H264_Pause",
                                   "KV_H264_Play",
                                   "KV_H264_PrevFrame",
                                   "KV_H264_SetCallBackFrameInfo",
                                   "KV_H264_SetCallBackFrameYUVData",
                                   "KV_H264_SetFileEndMsg",
                                   "KV_H264_SetLogCallback",
                                   "KV_H264_SetOsdInfo",
                                   "KV_H264_SetPlayPos",
                                   "KV_H264_SetPlayRate",
                                   "KV_H264_SetVolume",
                                   "KV_H264_Stop"}},
                    ExportedCalls{"libhi_h264dec_w.so",
                                  "HI264DEC_1",
                                  {"Hi264DecCreate", "Hi264DecDestroy", "Hi264DecFrame"}},
                    ExportedCalls{"libkavsound.so",
                                  "KAVSOUND_1",
                                  {"KV_CloseKavsound", "KV_InputAudioBuffer", "KV_KavsoundClear",
                                   "KV_KavsoundGetCounters", "KV_KavsoundGetVolume",
                                   "KV_OpenKavsound"}},
                    ExportedCalls{"libkavutil.so", "KAVUTIL_1", {"ku_CreatePath"}}),
    [](const testing::TestParamInfo<ExportedCalls>& info) {
        std::string name = info.param.pszNode;
        name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
        return name;
    });

TEST(Exports, TheRunTimeVersionIsTheHeadersAndOrdersAsVersionsDo) {
    EXPECT_EQ(KV_H264_GetVersion(), KAVPLAY_VERSION_INT);
    EXPECT_EQ(KV_H264_GetVersion() >> 24, uint32_t(KAVPLAY_VERSION_MAJOR));
    EXPECT_TRUE(KAVPLAY_VERSION_ATLEAST(KAVPLAY_VERSION_MAJOR, KAVPLAY_VERSION_MINOR,
                                        KAVPLAY_VERSION_PATCH));
    EXPECT_TRUE(KAVPLAY_VERSION_ATLEAST(0, 99, 99));
    EXPECT_FALSE(KAVPLAY_VERSION_ATLEAST(KAVPLAY_VERSION_MAJOR, KAVPLAY_VERSION_MINOR + 1, 0));
    EXPECT_FALSE(KAVPLAY_VERSION_ATLEAST(KAVPLAY_VERSION_MAJOR + 1, 0, 0));
    EXPECT_LT(KAVPLAY_VERSION_MAKE(1, 2, 255, 255), KAVPLAY_VERSION_MAKE(1, 3, 0, 0));
    // The build's one version, as the programs print it.
    const std::string built =
        std::to_string(KAVPLAY_VERSION_MAJOR) + "." + std::to_string(KAVPLAY_VERSION_MINOR) + "." +
        std::to_string(KAVPLAY_VERSION_PATCH) + "." + std::to_string(KAVPLAY_VERSION_TWEAK);
    EXPECT_EQ(built, KAV_VERSION);
}
