#include "kav_version.h"
#include "kavplay.h"
#include "recording_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <random>
#include <set>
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

// Every call that takes a handle, with its failure value.
struct HandleCall {
    const char* pszName;
    int (*pCall)(KV_HANDLE h);
};

const HandleCall kHandleCalls[] = {
    {"CloseFile", [](KV_HANDLE h) { return KV_H264_CloseFile(h); }},
    {"CloseDecoder", [](KV_HANDLE h) { return KV_H264_CloseDecoder(h); }},
    {"Play", [](KV_HANDLE h) { return KV_H264_Play(h, 0); }},
    {"Stop", [](KV_HANDLE h) { return KV_H264_Stop(h); }},
    {"Pause", [](KV_HANDLE h) { return KV_H264_Pause(h, 1); }},
    {"SetPlayRate", [](KV_HANDLE h) { return KV_H264_SetPlayRate(h, 1); }},
    {"OneByOne", [](KV_HANDLE h) { return KV_H264_OneByOne(h, 0); }},
    {"PrevFrame", [](KV_HANDLE h) { return KV_H264_PrevFrame(h); }},
    {"SetPlayPos", [](KV_HANDLE h) { return KV_H264_SetPlayPos(h, 50.0f); }},
    {"GetPlayPos", [](KV_HANDLE h) { return KV_H264_GetPlayPos(h); }},
    {"SetFileEndMsg", [](KV_HANDLE h) { return KV_H264_SetFileEndMsg(h, 1, 5120); }},
    {"GetFileTime", [](KV_HANDLE h) { return KV_H264_GetFileTime(h); }},
    {"GetPlayedTime", [](KV_HANDLE h) { return KV_H264_GetPlayedTime(h); }},
    {"OpenSound", [](KV_HANDLE h) { return KV_H264_OpenSound(h); }},
    {"CloseSound", [](KV_HANDLE h) { return KV_H264_CloseSound(h); }},
    {"GetVolume", [](KV_HANDLE h) { return KV_H264_GetVolume(h); }},
    {"SetVolume", [](KV_HANDLE h) { return KV_H264_SetVolume(h, 50); }},
    {"SetOsdInfo", [](KV_HANDLE h) { return KV_H264_SetOsdInfo(h, 1, "x", 0); }},
    {"SetCallBackFrameInfo",
     [](KV_HANDLE h) { return KV_H264_SetCallBackFrameInfo(h, 1, FrameInfo); }},
    {"SetCallBackFrameYUVData",
     [](KV_HANDLE h) { return KV_H264_SetCallBackFrameYUVData(h, 1, FrameYUV); }},
    {"CaptureImage", [](KV_HANDLE h) { return KV_H264_CaptureImage(h, "/tmp"); }},
};

// Every call on a value that is no open handle answers 0 with the reason,
// without reading through it (the sanitizer trees would see a read of freed
// memory or of the bytes of a non-handle).
void ExpectEveryCallRefuses(KV_HANDLE h) {
    for (const HandleCall& call : kHandleCalls) {
        ASSERT_EQ(KV_H264_SetLogCallback(nullptr, 0, nullptr), 0); // any other reason first
        EXPECT_EQ(call.pCall(h), 0) << call.pszName;
        EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_HANDLE) << call.pszName;
    }
}

TEST(Handles, EveryCallRefusesANullHandle) {
    ExpectEveryCallRefuses(nullptr);
    EXPECT_EQ(KV_H264_OpenFile(nullptr), nullptr);
}

TEST(Handles, EveryCallRefusesAClosedHandleAndAHandleClosedTwice) {
    TempDir dir;
    kavtest::WriteFile(dir.File("rec"), Recording(50));
    for (const bool bPlayed : {false, true}) {
        SCOPED_TRACE(bPlayed ? "closed while playing" : "closed while open");
        KV_HANDLE h = KV_H264_OpenFile(dir.File("rec").c_str());
        ASSERT_NE(h, nullptr);
        if (bPlayed) {
            ASSERT_EQ(KV_H264_Play(h, 0), 1);
        }
        ASSERT_EQ(KV_H264_CloseFile(h), 1);
        EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_NONE);
        ExpectEveryCallRefuses(h);
    }
    // A handle opened after a close is another value: the old one stays closed.
    KV_HANDLE first = KV_H264_OpenFile(dir.File("rec").c_str());
    ASSERT_EQ(KV_H264_CloseDecoder(first), 1);
    KV_HANDLE second = KV_H264_OpenFile(dir.File("rec").c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(KV_H264_CloseFile(first), 0);
    EXPECT_EQ(KV_H264_GetFileTime(second), 1);
    EXPECT_EQ(KV_H264_CloseFile(second), 1);
}

TEST(Handles, EveryCallRefusesAValueThatWasNeverAHandle) {
    std::vector<uint8_t> heap(4096, 0x5A);
    uint64_t local = ~uint64_t(0);
    for (KV_HANDLE h :
         {reinterpret_cast<KV_HANDLE>(heap.data()), reinterpret_cast<KV_HANDLE>(&local),
          reinterpret_cast<KV_HANDLE>(1), reinterpret_cast<KV_HANDLE>(~uintptr_t(0))}) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
        ExpectEveryCallRefuses(h);
    }
}

// Threads that open, use and close handles at once, each also trying the
// handles the others have closed: every open handle works, every closed
// one is refused.
TEST(Handles, OpenAndCloseFromManyThreadsAtOnce) {
    TempDir dir;
    kavtest::WriteFile(dir.File("rec"), Recording(50));
    const std::string path = dir.File("rec");
    std::mutex lock;
    std::vector<KV_HANDLE> closed;
    std::atomic<int> faults{0};
    auto worker = [&](int seed) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 40; ++i) {
            KV_HANDLE h = KV_H264_OpenFile(path.c_str());
            if (!h || KV_H264_GetFileTime(h) != 1 || KV_H264_SetPlayPos(h, 50.0f) != 1)
                ++faults;
            if (i % 8 == 0 && KV_H264_Play(h, 0) != 1)
                ++faults;
            KV_HANDLE stale = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (!closed.empty())
                    stale = closed[rng() % closed.size()];
            }
            if (stale &&
                (KV_H264_GetPlayedTime(stale) != 0 ||
                 KV_H264_GetLastError() != KV_ERROR_BAD_HANDLE || KV_H264_CloseFile(stale) != 0))
                ++faults;
            if (KV_H264_CloseFile(h) != 1 || KV_H264_CloseDecoder(h) != 0)
                ++faults;
            std::lock_guard<std::mutex> guard(lock);
            closed.push_back(h);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(faults, 0);
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(std::adjacent_find(closed.begin(), closed.end()), closed.end())
        << "a handle value was handed out twice";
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
// version node it came with, and the nodes themselves; nothing else.
struct VersionNode {
    const char* pszNode;
    std::vector<std::string> calls;
};
struct ExportedCalls {
    const char* pszLibrary;
    std::vector<VersionNode> nodes;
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
    std::vector<std::string> expected;
    for (const VersionNode& node : want.nodes) {
        expected.push_back(node.pszNode);
        for (const std::string& call : node.calls)
            expected.push_back(call + "@@" + node.pszNode);
    }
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
    testing::Values(
        ExportedCalls{"libkavplay.so",
                      {{"KAVPLAY_1",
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
                       {"KAVPLAY_1.1",
                        {"KV_H264_GetFileName", "KV_H264_GetPlayedStamp", "KV_H264_SetNextFile",
                         "KV_H264_SetPlayOffset"}},
                       {"KAVPLAY_1.2",
                        {"KV_H264_CreateGroup", "KV_H264_DestroyGroup", "KV_H264_GetGroupState",
                         "KV_H264_GroupGetRange", "KV_H264_GroupGetStamp", "KV_H264_GroupPause",
                         "KV_H264_GroupSeek", "KV_H264_GroupSetRate", "KV_H264_GroupStep",
                         "KV_H264_JoinGroup", "KV_H264_LeaveGroup"}}}},
        ExportedCalls{"libhi_h264dec_w.so",
                      {{"HI264DEC_1", {"Hi264DecCreate", "Hi264DecDestroy", "Hi264DecFrame"}}}},
        ExportedCalls{"libkavsound.so",
                      {{"KAVSOUND_1",
                        {"KV_CloseKavsound", "KV_InputAudioBuffer", "KV_InputAudioBufferAt",
                         "KV_KavsoundChunkUs", "KV_KavsoundClear", "KV_KavsoundGetClock",
                         "KV_KavsoundGetCounters", "KV_KavsoundGetVolume", "KV_OpenKavsound"}}}},
        ExportedCalls{"libkavutil.so", {{"KAVUTIL_1", {"ku_CreatePath"}}}},
        ExportedCalls{"libkavcatalog.so",
                      {{"KAVCATALOG_1",
                        {"KV_CATALOG_AddFolder", "KV_CATALOG_Close", "KV_CATALOG_FindKeyFrame",
                         "KV_CATALOG_FindTime", "KV_CATALOG_GetActivity", "KV_CATALOG_GetChannels",
                         "KV_CATALOG_GetGaps", "KV_CATALOG_GetRecordings", "KV_CATALOG_LastError",
                         "KV_CATALOG_Open"}}}}),
    [](const testing::TestParamInfo<ExportedCalls>& info) {
        std::string name = info.param.nodes.front().pszNode;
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

// Why OpenFile refuses each kind of file, made here; a recording opens with
// no reason.
TEST(Reasons, OpenFileTellsWhyItRefusesAFile) {
    TempDir dir;
    kavtest::WriteFile(dir.File("rec"), Recording(50));
    kavtest::WriteFile(dir.File("plain"), {1, 2, 3});
    kavtest::WriteFile(dir.File("short"), std::vector<uint8_t>(4095, 0));
    kavtest::WriteFile(dir.File("zeros"), std::vector<uint8_t>(200000, 0));
    kavtest::WriteFile(dir.File("large"), Recording(50));
    ASSERT_EQ(truncate(dir.File("large").c_str(), off_t(0x80000000)), 0);
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("loop", dir.File("loop").c_str()), 0);
    const struct {
        std::string path;
        int nReason;
    } cases[] = {
        {dir.File("rec"), KV_ERROR_NONE},
        {dir.File("missing"), KV_ERROR_NO_SUCH_FILE},
        {dir.File("plain/below"), KV_ERROR_NO_SUCH_FILE},
        {"", KV_ERROR_NO_SUCH_FILE},
        {dir.File("loop"), KV_ERROR_NOT_READABLE},
        {dir.File("folder"), KV_ERROR_FOLDER},
        {dir.File("pipe"), KV_ERROR_NOT_A_FILE},
        {"/dev/null", KV_ERROR_NOT_A_FILE},
        {dir.File("large"), KV_ERROR_NONE}, // any size opens
        {dir.File("short"), KV_ERROR_TOO_SHORT},
        {dir.File("zeros"), KV_ERROR_NOT_A_RECORDING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        KV_HANDLE h = KV_H264_OpenFile(c.path.c_str());
        EXPECT_EQ(KV_H264_GetLastError(), c.nReason)
            << KV_H264_GetErrorText(KV_H264_GetLastError());
        EXPECT_EQ(h != nullptr, c.nReason == KV_ERROR_NONE);
        KV_H264_CloseFile(h);
    }
    EXPECT_EQ(KV_H264_OpenFile(nullptr), nullptr);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_ARGUMENT);
}

// A call with its result and the reason it leaves.
struct ReasonCase {
    const char* pszName;
    std::function<int()> call;
    int nResult;
    int nReason;
};

void ExpectReasons(const std::vector<ReasonCase>& cases) {
    for (const ReasonCase& c : cases) {
        EXPECT_EQ(c.call(), c.nResult) << c.pszName;
        EXPECT_EQ(KV_H264_GetLastError(), c.nReason)
            << c.pszName << ": " << KV_H264_GetErrorText(KV_H264_GetLastError());
    }
}

TEST(Reasons, EachCallTellsWhyItFailedAndASuccessClearsTheReason) {
    TempDir dir;
    kavtest::WriteFile(dir.File("rec"), Recording(200));
    KV_HANDLE h = KV_H264_OpenFile(dir.File("rec").c_str());
    ASSERT_NE(h, nullptr);
    const std::string longFolder(100, 'd');
    // Open, not playing.
    ExpectReasons({
        {"SetPlayRate 5", [&] { return KV_H264_SetPlayRate(h, 5); }, 0, KV_ERROR_BAD_ARGUMENT},
        {"GetFileTime", [&] { return KV_H264_GetFileTime(h); }, 7, KV_ERROR_NONE},
        {"SetPlayPos -1", [&] { return KV_H264_SetPlayPos(h, -1.0f); }, 0, KV_ERROR_BAD_ARGUMENT},
        {"GetPlayPos", [&] { return KV_H264_GetPlayPos(h); }, 0, KV_ERROR_NONE},
        {"OneByOne", [&] { return KV_H264_OneByOne(h, 0); }, 0, KV_ERROR_NOT_PLAYING},
        {"PrevFrame", [&] { return KV_H264_PrevFrame(h); }, 0, KV_ERROR_NOT_PLAYING},
        {"OpenSound", [&] { return KV_H264_OpenSound(h); }, 0, KV_ERROR_NOT_PLAYING},
        {"CloseSound", [&] { return KV_H264_CloseSound(h); }, 0, KV_ERROR_NOT_PLAYING},
        {"GetVolume", [&] { return KV_H264_GetVolume(h); }, 0, KV_ERROR_NOT_PLAYING},
        {"SetOsdInfo", [&] { return KV_H264_SetOsdInfo(h, 1, "a", 0); }, 0, KV_ERROR_NOT_PLAYING},
        {"SetCallBackFrameInfo", [&] { return KV_H264_SetCallBackFrameInfo(h, 1, FrameInfo); }, 0,
         KV_ERROR_NOT_PLAYING},
        {"SetCallBackFrameYUVData", [&] { return KV_H264_SetCallBackFrameYUVData(h, 1, FrameYUV); },
         0, KV_ERROR_NOT_PLAYING},
        {"CaptureImage", [&] { return KV_H264_CaptureImage(h, "/tmp"); }, 0, KV_ERROR_NOT_PLAYING},
        {"SetLogCallback 0", [] { return KV_H264_SetLogCallback(nullptr, 0, nullptr); }, 0,
         KV_ERROR_BAD_ARGUMENT},
        {"Pause", [&] { return KV_H264_Pause(h, 1); }, 1, KV_ERROR_NONE},
    });
    // Playing, paused before the first picture, without sound.
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ExpectReasons({
        {"CaptureImage empty", [&] { return KV_H264_CaptureImage(h, ""); }, 0,
         KV_ERROR_BAD_ARGUMENT},
        {"CaptureImage long", [&] { return KV_H264_CaptureImage(h, longFolder.c_str()); }, 0,
         KV_ERROR_BAD_ARGUMENT},
        {"CaptureImage null", [&] { return KV_H264_CaptureImage(h, nullptr); }, 1, KV_ERROR_NONE},
        {"PrevFrame", [&] { return KV_H264_PrevFrame(h); }, 0, KV_ERROR_NO_EARLIER_PICTURE},
        {"CloseSound", [&] { return KV_H264_CloseSound(h); }, 0, KV_ERROR_SOUND_OFF},
        {"GetVolume", [&] { return KV_H264_GetVolume(h); }, 0, KV_ERROR_SOUND_OFF},
        {"SetOsdInfo refused", [&] { return KV_H264_SetOsdInfo(h, 1, nullptr, 9); }, 1,
         KV_ERROR_NONE},
        {"Play again", [&] { return KV_H264_Play(h, 0); }, 0, KV_ERROR_WAS_PLAYING},
        {"OneByOne after", [&] { return KV_H264_OneByOne(h, 0); }, 0, KV_ERROR_NOT_PLAYING},
    });
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_NONE);
}

// The sound device: on once, then refused as on already; off once, then
// refused as off.
TEST(Reasons, SoundTellsWhetherItIsOnOrOff) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempDir dir;
    kavtest::WriteFile(dir.File("rec"), Recording(200));
    KV_HANDLE h = KV_H264_OpenFile(dir.File("rec").c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ExpectReasons({
        {"OpenSound", [&] { return KV_H264_OpenSound(h); }, 1, KV_ERROR_NONE},
        {"OpenSound again", [&] { return KV_H264_OpenSound(h); }, 0, KV_ERROR_SOUND_ON},
        {"CloseSound", [&] { return KV_H264_CloseSound(h); }, 1, KV_ERROR_NONE},
        {"CloseSound again", [&] { return KV_H264_CloseSound(h); }, 0, KV_ERROR_SOUND_OFF},
    });
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

// Each thread keeps its own reason.
TEST(Reasons, AreThoseOfTheCallingThread) {
    EXPECT_EQ(KV_H264_CloseFile(nullptr), 0);
    int other = -1;
    std::thread([&other] {
        other = KV_H264_GetLastError();
        KV_H264_SetPlayRate(nullptr, 0);
    }).join();
    EXPECT_EQ(other, KV_ERROR_NONE);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_HANDLE);
}

// Every code has a text of its own; a number that is no code has the same
// text as any other.
TEST(Reasons, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    for (int code = KV_ERROR_NONE; code <= KV_ERROR_OTHER_GROUP; ++code) {
        const std::string text = KV_H264_GetErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_TRUE(texts.insert(text).second) << code << ": " << text;
    }
    const std::string unknown = KV_H264_GetErrorText(KV_ERROR_OTHER_GROUP + 1);
    EXPECT_EQ(texts.count(unknown), 0u);
    EXPECT_EQ(unknown, KV_H264_GetErrorText(-1));
}
