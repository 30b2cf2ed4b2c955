#include "kavcatalog.h"
#include "recordings.h"
#include "strict_records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int64_t kSecond = 1000000;
// An epoch time, as recorders stamp: 2026-12-24 14:00:00 UTC.
constexpr int64_t kBase = 1798120800LL * kSecond;

using CatalogPtr = std::unique_ptr<KV_CATALOG, decltype(&KV_CATALOG_Close)>;

CatalogPtr OpenCatalog(const std::string& db) {
    return CatalogPtr(KV_CATALOG_Open(db.c_str()), KV_CATALOG_Close);
}

// A recording of `seconds` whose stamps start at `start`, its tags moved to
// channel `channel`; returns its records as written.
std::vector<kavtest::Record> MakeChannelRecording(const kavtest::TempDir& dir,
                                                  const std::string& name, char channel,
                                                  int64_t start, double seconds,
                                                  std::string* pPath = nullptr) {
    std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
    kavtest::RecordingSpec spec;
    spec.seconds = seconds;
    spec.timeOffset = start;
    spec.name = name;
    const std::string path = kavtest::MakeRecording(dir, spec);
    std::vector<uint8_t> bytes = kavtest::ReadFile(path);
    const std::vector<kavtest::Record> records = kavtest::ParseStrict(bytes);
    for (const kavtest::Record& r : records)
        if (r.kind != 'K')
            bytes[r.offset] = uint8_t(channel);
    kavtest::WriteFile(path, bytes);
    std::remove((path + ".source.mkv").c_str());
    if (pPath)
        *pPath = path;
    return records;
}

int64_t FirstVideo(const std::vector<kavtest::Record>& records) {
    for (const auto& r : records)
        if (r.kind == 'V')
            return r.time;
    return 0;
}

int64_t LastVideo(const std::vector<kavtest::Record>& records) {
    int64_t t = 0;
    for (const auto& r : records)
        if (r.kind == 'V')
            t = r.time;
    return t;
}

std::vector<KV_CATALOG_CHANNEL> Channels(KV_CATALOG* c) {
    std::vector<KV_CATALOG_CHANNEL> channels(16);
    const int n = KV_CATALOG_GetChannels(c, channels.data(), int(channels.size()));
    channels.resize(size_t(std::max(0, n)));
    return channels;
}

std::vector<KV_CATALOG_RECORDING> Recordings(KV_CATALOG* c, const char* channel) {
    const int n = KV_CATALOG_GetRecordings(c, channel, nullptr, 0);
    std::vector<KV_CATALOG_RECORDING> recordings(size_t(std::max(0, n)));
    KV_CATALOG_GetRecordings(c, channel, recordings.data(), n);
    return recordings;
}

// A recorder's folder: channel 1 with two back-to-back files, a gap and a
// third; channel 2 in a folder below with one file and a copy of part of it;
// a file that is no recording and a damaged one among them.
class CatalogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder + "/cam2");
        a = MakeChannelRecording(dir, "rec/a.kav", '1', kBase, 3, &pathA);
        b = MakeChannelRecording(dir, "rec/b.kav", '1', kBase + 3 * kSecond, 3);
        c = MakeChannelRecording(dir, "rec/c.kav", '1', kBase + 20 * kSecond, 2);
        d = MakeChannelRecording(dir, "rec/cam2/d.kav", '2', kBase + 1 * kSecond, 4, &pathD);
        MakeChannelRecording(dir, "rec/cam2/d-copy.kav", '2', kBase + 2 * kSecond, 1);
        kavtest::WriteFile(folder + "/notes.txt", std::vector<uint8_t>(8192, 'x'));
        std::vector<uint8_t> damaged = kavtest::ReadFile(pathA);
        damaged.resize(damaged.size() * 2 / 3);
        kavtest::WriteFile(folder + "/cut.kav", damaged);
    }

    kavtest::TempDir dir;
    const std::string folder = dir.File("rec");
    const std::string db = dir.File("catalog.db");
    std::string pathA, pathD;
    std::vector<kavtest::Record> a, b, c, d;
};

TEST_F(CatalogFolder, FindsChannelsRangesAndGapsByContent) {
    CatalogPtr cat = OpenCatalog(db);
    ASSERT_TRUE(cat);
    EXPECT_EQ(KV_CATALOG_AddFolder(cat.get(), folder.c_str()), 6);
    const auto channels = Channels(cat.get());
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_STREQ(channels[0].szName, "1");
    EXPECT_EQ(channels[0].nRecordings, 4); // a, b, c and the cut copy of a
    EXPECT_EQ(channels[0].llFirstTime, FirstVideo(a));
    EXPECT_EQ(channels[0].llLastTime, LastVideo(c));
    EXPECT_EQ(channels[0].nGaps, 1);
    EXPECT_EQ(channels[0].llRecordedTime, (LastVideo(a) - FirstVideo(a)) +
                                              (LastVideo(b) - FirstVideo(b)) +
                                              (LastVideo(c) - FirstVideo(c)));
    KV_CATALOG_GAP gaps[4];
    ASSERT_EQ(KV_CATALOG_GetGaps(cat.get(), "1", gaps, 4), 1);
    EXPECT_EQ(gaps[0].llFrom, LastVideo(b));
    EXPECT_EQ(gaps[0].llTo, FirstVideo(c));
    EXPECT_EQ(KV_CATALOG_GetGaps(cat.get(), "2", gaps, 4), 0);
    EXPECT_STREQ(channels[1].szName, "2");
    EXPECT_EQ(channels[1].nRecordings, 2);
    EXPECT_EQ(channels[1].nGaps, 0);
    EXPECT_EQ(channels[1].llRecordedTime, LastVideo(d) - FirstVideo(d)); // the copy counts once

    const auto recordings = Recordings(cat.get(), "2");
    ASSERT_EQ(recordings.size(), 2u);
    EXPECT_EQ(std::string(recordings[0].szPath), pathD);
    EXPECT_EQ(recordings[0].nWidth, 352);
    EXPECT_EQ(recordings[0].nHeight, 288);
    int markers = 0;
    for (const auto& r : d)
        markers += r.kind == 'K';
    EXPECT_EQ(recordings[0].nKeyFrames, markers);
}

TEST_F(CatalogFolder, FindsTheKeyFrameAtOrBeforeAWallClockTime) {
    CatalogPtr cat = OpenCatalog(db);
    ASSERT_EQ(KV_CATALOG_AddFolder(cat.get(), folder.c_str()), 6);
    const kavtest::Record* pKey = nullptr;
    for (const auto& r : b)
        if (r.kind == 'K' && (!pKey || r.time <= FirstVideo(b) + 1500000))
            pKey = &r;
    ASSERT_TRUE(pKey);
    KV_CATALOG_PLACE place;
    ASSERT_EQ(KV_CATALOG_FindTime(cat.get(), "1", FirstVideo(b) + 1500000, &place), 1);
    EXPECT_STREQ(place.szPath, (folder + "/b.kav").c_str());
    EXPECT_EQ(place.llOffset, int64_t(pKey->offset));
    EXPECT_EQ(place.llKeyTime, pKey->time);
    EXPECT_EQ(place.bInGap, 0);

    // In the gap: the next recording's start.
    ASSERT_EQ(KV_CATALOG_FindTime(cat.get(), "1", kBase + 10 * kSecond, &place), 1);
    EXPECT_STREQ(place.szPath, (folder + "/c.kav").c_str());
    EXPECT_EQ(place.bInGap, 1);
    EXPECT_EQ(place.llKeyTime, FirstVideo(c));
    // After the last recording, and of a channel with none: nothing.
    EXPECT_EQ(KV_CATALOG_FindTime(cat.get(), "1", kBase + 60 * kSecond, &place), 0);
    EXPECT_EQ(KV_CATALOG_LastError(cat.get()), KV_CATALOG_ERROR_NOT_FOUND);
    EXPECT_EQ(KV_CATALOG_FindTime(cat.get(), "7", kBase, &place), 0);
}

// A file that did not change is not read again: its bytes replaced behind
// the catalog's back with the same size and time stay unseen.
TEST_F(CatalogFolder, UnchangedFilesAreNotReadAgain) {
    {
        CatalogPtr cat = OpenCatalog(db);
        ASSERT_EQ(KV_CATALOG_AddFolder(cat.get(), folder.c_str()), 6);
    }
    struct stat st;
    ASSERT_EQ(stat(pathD.c_str(), &st), 0);
    kavtest::WriteFile(pathD, std::vector<uint8_t>(size_t(st.st_size), 0));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, pathD.c_str(), times, 0), 0);
    std::filesystem::remove(folder + "/c.kav");
    CatalogPtr cat = OpenCatalog(db);
    EXPECT_EQ(KV_CATALOG_AddFolder(cat.get(), folder.c_str()), 5);
    EXPECT_EQ(Recordings(cat.get(), "2").size(), 2u);
    EXPECT_EQ(Recordings(cat.get(), "1").size(), 3u); // c is gone from the catalog

    // Touched, it is read again and found to be no recording.
    const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, pathD.c_str(), later, 0), 0);
    EXPECT_EQ(KV_CATALOG_AddFolder(cat.get(), folder.c_str()), 4);
    EXPECT_EQ(Recordings(cat.get(), "2").size(), 1u);
}

// A recording that grows is read on where it was left: its key frames,
// last stamp and activity come out as for the whole file read at once.
TEST(Catalog, AGrowingRecordingIsReadOnFromWhereItWasLeft) {
    kavtest::TempDir dir;
    std::string path;
    MakeChannelRecording(dir, "whole.kav", '1', kBase, 6, &path);
    const std::vector<uint8_t> whole = kavtest::ReadFile(path);
    std::filesystem::create_directories(dir.File("grow"));
    const std::string growing = dir.File("grow/live.kav");
    std::filesystem::create_directories(dir.File("once"));
    kavtest::WriteFile(dir.File("once/live.kav"), whole);

    CatalogPtr cat = OpenCatalog(dir.File("catalog.db"));
    for (const size_t n : {whole.size() / 3, whole.size() / 2 + 77, whole.size()}) {
        kavtest::WriteFile(growing, std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)));
        const timespec now[2] = {{0, UTIME_NOW}, {time(nullptr) + long(n), 0}};
        utimensat(AT_FDCWD, growing.c_str(), now, 0);
        ASSERT_EQ(KV_CATALOG_AddFolder(cat.get(), dir.File("grow").c_str()), 1);
    }
    CatalogPtr once = OpenCatalog(dir.File("catalog-once.db"));
    ASSERT_EQ(KV_CATALOG_AddFolder(once.get(), dir.File("once").c_str()), 1);

    const auto grown = Recordings(cat.get(), "1");
    const auto read = Recordings(once.get(), "1");
    ASSERT_EQ(grown.size(), 1u);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(grown[0].llLastTime, read[0].llLastTime);
    EXPECT_EQ(grown[0].nKeyFrames, read[0].nKeyFrames);
    std::vector<float> fGrown(8), fOnce(8);
    ASSERT_EQ(KV_CATALOG_GetActivity(cat.get(), "1", kBase, kSecond, 8, fGrown.data()), 8);
    ASSERT_EQ(KV_CATALOG_GetActivity(once.get(), "1", kBase, kSecond, 8, fOnce.data()), 8);
    EXPECT_EQ(fGrown, fOnce);
    EXPECT_GT(fOnce[0], 0.0f);
    EXPECT_FLOAT_EQ(fOnce[7], -1.0f); // after the end
}

// Seconds of a moving scene stand out against a still one by their bytes.
TEST(Catalog, ActivityRisesWithMovement) {
    kavtest::TempDir dir;
    std::filesystem::create_directories(dir.File("rec"));
    for (const auto& [name, source, start, seconds] :
         {std::tuple{"rec/still.kav", "color=c=gray", int64_t(0), 30.0},
          std::tuple{"rec/moving.kav", "testsrc2", int64_t(30 * kSecond), 10.0}}) {
        kavtest::RecordingSpec spec;
        spec.name = name;
        spec.source = source;
        spec.timeOffset = kBase + start;
        spec.seconds = seconds;
        spec.audio = false;
        kavtest::MakeRecording(dir, spec);
    }
    CatalogPtr cat = OpenCatalog(dir.File("catalog.db"));
    ASSERT_EQ(KV_CATALOG_AddFolder(cat.get(), dir.File("rec").c_str()), 2);
    std::vector<float> f(40);
    ASSERT_EQ(KV_CATALOG_GetActivity(cat.get(), "0", kBase, kSecond, 40, f.data()), 40);
    for (int s = 2; s < 29; ++s)
        EXPECT_NEAR(f[size_t(s)], 1.0f, 0.5f) << "second " << s;
    for (int s = 31; s < 40; ++s)
        EXPECT_GT(f[size_t(s)], 3.0f) << "second " << s;
}

// A catalog file that is damaged or of a newer version is made anew.
TEST(Catalog, ADamagedOrNewerCatalogIsMadeAnew) {
    kavtest::TempDir dir;
    MakeChannelRecording(dir, "rec/a.kav", '1', kBase, 1);
    const std::string db = dir.File("catalog.db");
    kavtest::WriteFile(db, std::vector<uint8_t>(10000, 0x5a));
    {
        CatalogPtr cat = OpenCatalog(db);
        ASSERT_TRUE(cat);
        EXPECT_EQ(KV_CATALOG_AddFolder(cat.get(), dir.File("rec").c_str()), 1);
    }
    sqlite3* p = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &p), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(p, "UPDATE catalog_meta SET value = '99'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(p);
    CatalogPtr cat = OpenCatalog(db);
    ASSERT_TRUE(cat);
    EXPECT_EQ(KV_CATALOG_GetChannels(cat.get(), nullptr, 0), 0);
    EXPECT_EQ(KV_CATALOG_AddFolder(cat.get(), dir.File("rec").c_str()), 1);
    EXPECT_EQ(KV_CATALOG_GetChannels(cat.get(), nullptr, 0), 1);
}

// Several processes cataloguing the same folder into one file at once end
// with one row per recording and per key frame.
TEST(Catalog, SeveralProcessesShareOneFile) {
    kavtest::TempDir dir;
    std::vector<kavtest::Record> records;
    for (int i = 0; i < 6; ++i)
        records = MakeChannelRecording(dir, "rec/r" + std::to_string(i) + ".kav", '1',
                                       kBase + i * 2 * kSecond, 2);
    const std::string db = dir.File("catalog.db");
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            KV_CATALOG* c = KV_CATALOG_Open(db.c_str());
            const int n = c ? KV_CATALOG_AddFolder(c, dir.File("rec").c_str()) : -1;
            KV_CATALOG_Close(c);
            _exit(n == 6 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CatalogPtr cat = OpenCatalog(db);
    ASSERT_EQ(KV_CATALOG_AddFolder(cat.get(), dir.File("rec").c_str()), 6);
    const auto recordings = Recordings(cat.get(), "1");
    ASSERT_EQ(recordings.size(), 6u);
    int markers = 0;
    for (const auto& r : records)
        markers += r.kind == 'K';
    EXPECT_EQ(recordings.back().nKeyFrames, markers);
}

TEST(Catalog, BadArgumentsAndFoldersAreRefused) {
    kavtest::TempDir dir;
    CatalogPtr cat = OpenCatalog(dir.File("catalog.db"));
    EXPECT_EQ(KV_CATALOG_AddFolder(cat.get(), dir.File("missing").c_str()), -1);
    EXPECT_EQ(KV_CATALOG_LastError(cat.get()), KV_CATALOG_ERROR_FOLDER);
    EXPECT_EQ(KV_CATALOG_AddFolder(cat.get(), nullptr), -1);
    EXPECT_EQ(KV_CATALOG_AddFolder(nullptr, dir.Path().c_str()), -1);
    KV_CATALOG_PLACE place;
    EXPECT_EQ(KV_CATALOG_FindTime(cat.get(), nullptr, 0, &place), 0);
    EXPECT_EQ(KV_CATALOG_LastError(cat.get()), KV_CATALOG_ERROR_ARGUMENT);
    float f[2];
    EXPECT_EQ(KV_CATALOG_GetActivity(cat.get(), "1", 0, 1000, 2, f), -1); // step under 1 s
    EXPECT_EQ(KV_CATALOG_Open(dir.File("no/such/folder/catalog.db").c_str()), nullptr);
}

} // namespace
