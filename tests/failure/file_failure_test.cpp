// Recordings that change or fail under the player, and snapshot folders that
// cannot be made: playback ends as usual, Stop and Close work, nothing else
// changes.
#include <gtest/gtest.h>

#include "kavplay.h"
#include "playback_probes.h"
#include "recordings.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavtest;

namespace {

// Starts playback without a picture window, the end message going to win,
// counting every picture from the first.
KV_HANDLE StartPlaying(const std::string& path, TestWindow& win) {
    ResetPictureCount();
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    if (!h)
        return nullptr;
    KV_H264_SetFileEndMsg(h, win.Id(), kEndMessage);
    KV_H264_Pause(h, 1);
    EXPECT_EQ(KV_H264_Play(h, 0), 1);
    EXPECT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
    KV_H264_Pause(h, 0);
    return h;
}

std::string MakeSecond(const TempDir& dir, const std::string& name = "recording.kav") {
    RecordingSpec spec;
    spec.name = name;
    spec.keyint = 5;
    return MakeRecording(dir, spec);
}

class ChangingFile : public ::testing::Test {
protected:
    Xvfb m_x;
    TempDir m_dir;
};

} // namespace

// Cut while it plays, reads find nothing before the indexed end; seeks and
// steps into the part that has gone find nothing either.
TEST_F(ChangingFile, ARecordingCutWhilePlayingStillEnds) {
    const std::string path = MakeSecond(m_dir);
    const auto size = std::filesystem::file_size(path);
    TestWindow win(64, 64);
    for (const std::uintmax_t cut : {size / 3, std::uintmax_t{0}}) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        std::filesystem::copy_file(path, m_dir.File("cut.kav"),
                                   std::filesystem::copy_options::overwrite_existing);
        DiscardEvents(win);
        KV_HANDLE h = StartPlaying(m_dir.File("cut.kav"), win);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(WaitUntil([] { return PicturesCounted() >= 3; }, 3000));
        ASSERT_EQ(truncate(m_dir.File("cut.kav").c_str(), off_t(cut)), 0);
        EXPECT_EQ(KV_H264_SetPlayPos(h, 90), 1);
        EXPECT_EQ(KV_H264_OneByOne(h, 1), 1);
        EXPECT_EQ(KV_H264_OneByOne(h, 0), 1);
        EXPECT_EQ(KV_H264_Pause(h, 0), 1);
        EXPECT_TRUE(WaitEndMessage(win, 5000));
        // Told again at the pace of any recording's end, about once a frame
        // interval until Stop: never in a flood.
        EXPECT_LE(CountEndMessages(win, 500), 25);
        EXPECT_LE(KV_H264_GetPlayPos(h), int(size));
        EXPECT_EQ(KV_H264_Stop(h), 0);
        EXPECT_EQ(KV_H264_CloseFile(h), 1);
    }
}

// The open file outlives its name: every picture is still shown.
TEST_F(ChangingFile, ARecordingDeletedWhilePlayingPlaysToItsEnd) {
    const std::string path = MakeSecond(m_dir);
    TestWindow win(64, 64);
    KV_HANDLE h = StartPlaying(path, win);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(WaitUntil([] { return PicturesCounted() >= 3; }, 3000));
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_TRUE(WaitEndMessage(win, 5000));
    EXPECT_EQ(PicturesCounted(), 25);
    EXPECT_EQ(KV_H264_Stop(h), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

// Names that are no recording file: answered at once with 0.
TEST(UnreadableFile, PipesAndFoldersAreRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    for (const std::string& path : {dir.File("pipe"), dir.Path(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        auto opening = std::async(std::launch::async,
                                  [&path] { return KV_H264_OpenFile(path.c_str()) != nullptr; });
        if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "KV_H264_OpenFile waits";
            // A writer lets the waiting open return.
            close(open(path.c_str(), O_WRONLY | O_NONBLOCK));
            const int fd = open(path.c_str(), O_WRONLY);
            opening.wait();
            close(fd);
        }
        EXPECT_FALSE(opening.get());
    }
}

// A request into a folder that cannot be made loses that one snapshot; the
// number is used up, the request ends and the next request works.
TEST(SnapshotFolder, AFolderThatCannotBeMadeLosesOnlyThatSnapshot) {
    TempDir dir;
    const std::string path = MakeSecond(dir);
    WriteFile(dir.File("plain"), {1, 2, 3});
    std::vector<std::string> bad = {dir.File("plain"), dir.File("plain/below")};
    for (const std::string& folder : bad) {
        SCOPED_TRACE(folder);
        const int before = CountFiles(dir.Path(), ".bmp");
        ResetPictureCount();
        KV_HANDLE h = KV_H264_OpenFile(path.c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(KV_H264_Play(h, 0), 1);
        ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
        ASSERT_TRUE(WaitUntil([] { return PicturesCounted() >= 1; }, 3000));
        EXPECT_EQ(KV_H264_CaptureImage(h, folder.c_str()), 1);
        const int seen = PicturesCounted();
        ASSERT_TRUE(WaitUntil([seen] { return PicturesCounted() >= seen + 2; }, 3000));
        EXPECT_EQ(CountFiles(dir.Path(), ".bmp"), before);
        EXPECT_EQ(ReadFile(dir.File("plain")), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(KV_H264_CaptureImage(h, dir.File("good").c_str()), 1);
        ASSERT_TRUE(WaitUntil([&] { return CountFiles(dir.Path(), ".bmp") > before; }, 3000));
        EXPECT_EQ(KV_H264_CloseFile(h), 1);
    }
    // Each lost snapshot used up its number: the two written are two apart.
    std::vector<int> numbers;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.File("good")))
        if (e.is_regular_file())
            numbers.push_back(std::stoi(e.path().stem().string()));
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[1], numbers[0] + 2);
}

// Run as a user that may not write into the folder, as root cannot be kept out.
TEST(SnapshotFolder, AReadOnlyFolderLosesTheSnapshot) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    TempDir dir;
    const std::string path = MakeSecond(dir);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.File("locked").c_str(), 0555), 0);
    ASSERT_EQ(mkdir(dir.File("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.File("open").c_str(), 0777), 0); // past the umask
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 right, otherwise the step that went wrong.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(10);
        KV_HANDLE h = KV_H264_OpenFile(path.c_str());
        if (!h || KV_H264_Play(h, 0) != 1 ||
            KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture) != 1)
            _exit(11);
        if (!WaitUntil([] { return PicturesCounted() >= 1; }, 3000))
            _exit(12);
        KV_H264_CaptureImage(h, dir.File("locked").c_str());
        const int seen = PicturesCounted();
        if (!WaitUntil([seen] { return PicturesCounted() >= seen + 2; }, 3000))
            _exit(13);
        KV_H264_CaptureImage(h, dir.File("open").c_str());
        if (!WaitUntil([&] { return CountFiles(dir.File("open"), ".bmp") == 1; }, 3000))
            _exit(14);
        KV_H264_CloseFile(h);
        _exit(CountFiles(dir.File("locked"), "") == 0 ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
