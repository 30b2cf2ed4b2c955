#include "kavplay.h"
#include "recording_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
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

// Runs f with standard output and error sent to a pipe; returns what arrived.
template <typename F> std::string Captured(F f) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    fflush(stdout);
    fflush(stderr);
    const int out = dup(1), err = dup(2);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    f();
    fflush(stdout);
    fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fds[0]);
    return text;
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
        const std::string out = Captured([&] {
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

TEST(Exports, TheLibraryExportsExactlyItsFunctionsUnderAVersionedName) {
    const std::string lib = kavtest::BinDir() + "/libkavplay.so";
    std::string symbols;
    ASSERT_EQ(kavtest::RunCommand("nm -D --defined-only " + kavtest::ShellQuote(lib) +
                                      " | awk '{print $3}' | sort",
                                  &symbols),
              0);
    const char* expected[] = {
        "KV_H264_CaptureImage",
        "KV_H264_CloseDecoder",
        "KV_H264_CloseFile",
        "KV_H264_CloseSound",
        "KV_H264_GetFileTime",
        "KV_H264_GetPlayPos",
        "KV_H264_GetPlayedTime",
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
        "KV_H264_SetOsdInfo",
        "KV_H264_SetPlayPos",
        "KV_H264_SetPlayRate",
        "KV_H264_SetVolume",
        "KV_H264_Stop",
    };
    std::string want;
    for (const char* name : expected)
        want += std::string(name) + "\n";
    std::string sorted;
    kavtest::RunCommand("printf '%s' " + kavtest::ShellQuote(want) + " | sort", &sorted);
    EXPECT_EQ(symbols, sorted);

    std::string dynamic;
    ASSERT_EQ(kavtest::RunCommand("objdump -p " + kavtest::ShellQuote(lib), &dynamic), 0);
    EXPECT_NE(dynamic.find("SONAME               libkavplay.so.1"), std::string::npos) << dynamic;
}
