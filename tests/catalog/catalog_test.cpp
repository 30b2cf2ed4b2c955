#include "kavcatalog.h"
#include "recordings.h"
#include "strict_records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// What two catalogs say of channel 1's recordings: each recording's facts
// but its folder, its key frames and its activity by the second and minute.
void ExpectSameCatalog(KV_CATALOG* pGot, KV_CATALOG* pWant, int64_t llFrom, int nSeconds) {
    const auto got = Recordings(pGot, "1");
    const auto want = Recordings(pWant, "1");
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(want.empty());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].llSize, want[i].llSize);
        EXPECT_EQ(got[i].llFirstTime, want[i].llFirstTime);
        EXPECT_EQ(got[i].llLastTime, want[i].llLastTime);
        EXPECT_EQ(got[i].nWidth, want[i].nWidth);
        EXPECT_EQ(got[i].nKeyFrames, want[i].nKeyFrames);
        EXPECT_EQ(got[i].llReadTo, want[i].llReadTo);
        for (int64_t t = want[i].llFirstTime; t <= want[i].llLastTime + kSecond; t += kSecond / 4) {
            int64_t llGot[2] = {-1, -1}, llWant[2] = {-1, -1};
            EXPECT_EQ(KV_CATALOG_FindKeyFrame(pGot, got[i].szPath, t, KV_CATALOG_AT_OR_BEFORE,
                                              &llGot[0], &llGot[1]),
                      KV_CATALOG_FindKeyFrame(pWant, want[i].szPath, t, KV_CATALOG_AT_OR_BEFORE,
                                              &llWant[0], &llWant[1]));
            EXPECT_EQ(llGot[0], llWant[0]) << "at " << t;
            EXPECT_EQ(llGot[1], llWant[1]) << "at " << t;
        }
    }
    for (const int64_t llStep : {kSecond, 60 * kSecond}) {
        const int nCount = int(nSeconds * kSecond / llStep) + 1;
        std::vector<float> fGot(static_cast<size_t>(nCount)), fWant(static_cast<size_t>(nCount));
        ASSERT_EQ(KV_CATALOG_GetActivity(pGot, "1", llFrom, llStep, nCount, fGot.data()), nCount);
        ASSERT_EQ(KV_CATALOG_GetActivity(pWant, "1", llFrom, llStep, nCount, fWant.data()), nCount);
        EXPECT_EQ(fGot, fWant) << "steps of " << llStep / kSecond << " s";
        EXPECT_GT(*std::max_element(fWant.begin(), fWant.end()), 0.0f);
    }
}

using Bytes = std::vector<uint8_t>;

Bytes Cat(const Bytes& a, size_t nA, const Bytes& b) {
    Bytes out(a.begin(), a.begin() + long(nA));
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A recording that changes between scans: one that grows is read on where it
// was left, one cut shorter or replaced is read again from its start (also
// one whose first bytes stay the same), and each time the catalog holds what
// a fresh catalog of the file as it now is holds.
TEST(Catalog, ARecordingThatChangesIsCataloguedAsItIsNow) {
    kavtest::TempDir dir;
    std::string path;
    MakeChannelRecording(dir, "a.kav", '1', kBase, 6, &path);
    const Bytes a = kavtest::ReadFile(path);
    MakeChannelRecording(dir, "b.kav", '1', kBase + 4 * kSecond, 4, &path);
    const Bytes b = kavtest::ReadFile(path);
    const size_t n = a.size();
    const struct {
        const char* what;
        std::vector<Bytes> states;
        bool bRename; // each state is written beside it and renamed over it
    } cases[] = {
        {"grows", {Cat(a, n / 3, {}), Cat(a, n / 3 + 9000, {}), Cat(a, n / 2 + 77, {}), a}, false},
        {"cut shorter", {a, Cat(a, n / 2, {}), Cat(a, n / 2 + 4000, {})}, false},
        {"written on with other footage", {Cat(a, n / 2, {}), Cat(a, n / 3, b)}, false},
        {"replaced by another", {Cat(a, n / 2, {}), b, a}, true},
        {"replaced by one of the same start", {Cat(a, n / 2, {}), Cat(a, n / 4, b)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kavtest::TempDir work;
        std::filesystem::create_directories(work.File("live"));
        std::filesystem::create_directories(work.File("once"));
        const std::string live = work.File("live/rec.kav");
        CatalogPtr cat = OpenCatalog(work.File("catalog.db"));
        for (size_t i = 0; i < c.states.size(); ++i) {
            const std::string written = c.bRename ? live + ".new" : live;
            kavtest::WriteFile(written, c.states[i]);
            const timespec times[2] = {{0, UTIME_NOW}, {time(nullptr) + long(i) * 10, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
            if (c.bRename)
                std::filesystem::rename(written, live);
            ASSERT_EQ(KV_CATALOG_AddFolder(cat.get(), work.File("live").c_str()), 1);
            const std::string fresh = work.File("once/rec.kav");
            kavtest::WriteFile(fresh, c.states[i]);
            std::filesystem::remove(work.File("once.db"));
            CatalogPtr once = OpenCatalog(work.File("once.db"));
            ASSERT_EQ(KV_CATALOG_AddFolder(once.get(), work.File("once").c_str()), 1);
            SCOPED_TRACE("state " + std::to_string(i));
            ExpectSameCatalog(cat.get(), once.get(), kBase, 10);
        }
    }
}

// A recorder writing a recording while it is catalogued, a few bytes at a
// time: however the writes and the scans fall, each scan reads on where the
// one before stopped, and the last holds what one scan of the whole holds.
TEST(Catalog, ARecordingWrittenWhileItIsCataloguedEndsRight) {
    kavtest::TempDir dir;
    std::string path;
    MakeChannelRecording(dir, "whole.kav", '1', kBase, 6, &path);
    const Bytes whole = kavtest::ReadFile(path);
    std::filesystem::create_directories(dir.File("live"));
    const std::string live = dir.File("live/rec.kav");
    kavtest::WriteFile(live, {});
    const pid_t pid = fork();
    if (pid == 0) {
        const int nFd = open(live.c_str(), O_WRONLY | O_APPEND);
        for (size_t i = 0; nFd >= 0 && i < whole.size(); i += 1500) {
            const size_t nPiece = std::min<size_t>(1500, whole.size() - i);
            if (write(nFd, whole.data() + i, nPiece) != ssize_t(nPiece))
                _exit(1);
            // Spreads the writes over many scans; how they fall does not matter.
            const timespec pause = {0, 200000};
            nanosleep(&pause, nullptr);
        }
        _exit(nFd >= 0 ? 0 : 1);
    }
    CatalogPtr cat = OpenCatalog(dir.File("catalog.db"));
    int status = 0;
    int nScans = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        ASSERT_GE(KV_CATALOG_AddFolder(cat.get(), dir.File("live").c_str()), 0);
        ++nScans;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The last write may fall within the clock's tick of the scan before.
    const timespec later[2] = {{0, UTIME_NOW}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, live.c_str(), later, 0), 0);
    ASSERT_EQ(KV_CATALOG_AddFolder(cat.get(), dir.File("live").c_str()), 1);
    CatalogPtr once = OpenCatalog(dir.File("once.db"));
    ASSERT_EQ(KV_CATALOG_AddFolder(once.get(), path.c_str()), 1);
    ExpectSameCatalog(cat.get(), once.get(), kBase, 8);
    RecordProperty("scans", nScans);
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
