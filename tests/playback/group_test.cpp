// Playing in step on real recordings whose stamps overlap in part: one starts
// 10 s after the others, one has a 30 s gap, one ends early, one has its
// frames further apart in the file than a pass of the reader reads. At each group
// time every member shows the picture that ffmpeg decodes for its last frame
// stamped at or before it (or nothing, before its recording), on both drawing
// paths; and two members with equal stamps show them together on screen.
// gtest first: the X11 headers behind the probes define None.
#include <gtest/gtest.h>

#include "camera_probes.h"
#include "clips.h"
#include "kavplay.h"
#include "playback_probes.h"
#include "test_support.h"
#include "xvfb.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using kavtest::Clip;
using kavtest::TempDir;
using kavtest::WaitUntil;

namespace {

constexpr int64_t kStart = 1766563200000000; // 2025-12-24 08:00 UTC
constexpr int64_t kSecond = 1000000;
constexpr int kMembers = 8;

// The pictures each member's picture callback was given: how many, the last,
// and the latest kKept of them.
struct MemberLog {
    static constexpr int kKept = 256;
    std::atomic<uint64_t> last{0};
    std::atomic<int> count{0};
    std::atomic<uint64_t> kept[kKept] = {};

    void Add(uint64_t hash) {
        kept[count % kKept] = hash;
        last = hash;
        ++count;
    }
    // The pictures from the one numbered nFrom on that were not hHash (the
    // latest kKept are looked at).
    int OtherThan(uint64_t hash, int nFrom) const {
        int others = 0;
        for (int n = std::max(nFrom, count - kKept); n < count; ++n)
            others += kept[n % kKept] != hash;
        return others;
    }
};
MemberLog g_Logs[kMembers];

template <int N> int KV_CALL LogMember(int nPixels, unsigned char* pPicture) {
    g_Logs[N].Add(kavtest::PictureHash(pPicture, size_t(nPixels) * 2));
    return 0;
}
constexpr KV_FrameYUVDataCallback kLogs[kMembers] = {LogMember<0>, LogMember<1>, LogMember<2>,
                                                     LogMember<3>, LogMember<4>, LogMember<5>,
                                                     LogMember<6>, LogMember<7>};

// A member's recording: its pictures as ffmpeg decodes them and the stamps
// written for them, in file order.
struct Member {
    Clip clip;
    std::vector<int64_t> stamps;
    KV_HANDLE handle = nullptr;
};

std::vector<int64_t> StampsOf(const std::string& path) {
    const std::vector<uint8_t> file = kavtest::ReadFile(path);
    std::vector<int64_t> stamps;
    for (const size_t chunk : kavtest::VideoChunks(file))
        stamps.push_back(kavtest::StampAt(file, chunk));
    return stamps;
}

// 10 pictures a second, a key frame a second.
kavtest::ClipSpec Tenth(int frames, int64_t start, const char* source = "testsrc2") {
    return {.frames = frames, .fps = 10, .keyint = 10, .timeOffset = start, .source = source};
}

// The picture shown at the group time: the last stamped at or before it;
// -1 before the first.
int FrameAt(const Member& m, int64_t now) {
    const auto after = std::upper_bound(m.stamps.begin(), m.stamps.end(), now);
    return int(after - m.stamps.begin()) - 1;
}

// The frame of a picture shown, -1 for none of the member's.
int ShownFrame(const Member& m, uint64_t hash) {
    const auto at = std::find(m.clip.pictures.begin(), m.clip.pictures.end(), hash);
    return at == m.clip.pictures.end() ? -1 : int(at - m.clip.pictures.begin());
}

// The frames of the pictures a member showed from the one numbered nFrom on.
std::string ShownSince(const Member& m, const MemberLog& log, int nFrom) {
    std::string frames;
    for (int n = std::max(nFrom, log.count - MemberLog::kKept); n < log.count; ++n)
        frames += " " + std::to_string(ShownFrame(m, log.kept[n % MemberLog::kKept]));
    return frames;
}

int64_t GroupNow(KV_GROUP hGroup) {
    int64_t now = 0;
    EXPECT_EQ(KV_H264_GroupGetStamp(hGroup, &now), 1);
    return now;
}

int StateAt(const Member& m, int64_t now) {
    const int frame = FrameAt(m, now);
    if (frame < 0)
        return KV_GROUP_WAITING;
    if (frame + 1 == int(m.stamps.size()) && now > m.stamps.back())
        return KV_GROUP_ENDED;
    return now - m.stamps[size_t(frame)] > 1500000 ? KV_GROUP_GAP : KV_GROUP_PLAYING;
}

class GroupPlayback : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.Running());
        m_Members[0].clip = kavtest::MakeClip(m_dir, Tenth(120, kStart), "long");
        m_Members[1].clip = kavtest::MakeClip(m_dir, Tenth(30, kStart + 10 * kSecond), "later");
        m_Members[2].clip = GapClip();
        m_Members[3].clip = kavtest::MakeClip(m_dir, Tenth(10, kStart), "short");
        m_Members[4].clip = FarApart(kavtest::MakeClip(m_dir, Tenth(20, kStart), "far"));
        // B-frames, stamped in file (decode) order as kavmux stamps.
        // kavmux stamps the first frame two intervals before the first picture.
        kavtest::ClipSpec reordered = Tenth(20, kStart + 200000);
        reordered.bframes = 2;
        m_Members[5].clip = kavtest::MakeClip(m_dir, reordered, "bframes");
        m_Members[6].clip = kavtest::MakeClip(
            m_dir, {.frames = 120, .fps = 60, .keyint = 60, .timeOffset = kStart}, "sixty");
        m_Members[7].clip = SizeChange();
        for (Member& m : m_Members)
            m.stamps = StampsOf(m.clip.path);
        m_hGroup = KV_H264_CreateGroup();
        ASSERT_NE(m_hGroup, nullptr);
    }
    void TearDown() override {
        for (Member& m : m_Members)
            if (m.handle)
                KV_H264_CloseFile(m.handle);
        if (m_hGroup)
            KV_H264_DestroyGroup(m_hGroup);
    }

    // 2 s, a 30 s gap, 2 s of another pattern (so that no picture repeats).
    Clip GapClip() {
        const Clip before = kavtest::MakeClip(m_dir, Tenth(20, kStart), "before");
        const Clip after =
            kavtest::MakeClip(m_dir, Tenth(20, kStart + 31900000, "testsrc"), "after");
        Clip gap = before;
        gap.path = m_dir.File("gap.kav");
        std::vector<uint8_t> bytes = kavtest::ReadFile(before.path);
        const std::vector<uint8_t> tail = kavtest::ReadFile(after.path);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        kavtest::WriteFile(gap.path, bytes);
        gap.pictures.insert(gap.pictures.end(), after.pictures.begin(), after.pictures.end());
        gap.frames += after.frames;
        return gap;
    }

    // 25 pictures a second: 1 s at 352 x 288, then 1 s at 176 x 144 from a
    // key frame on, as when a camera's resolution is changed.
    Clip SizeChange() {
        const kavtest::ClipSpec large = {.frames = 25, .fps = 25};
        const kavtest::ClipSpec small = {
            .width = 176, .height = 144, .frames = 25, .fps = 25, .source = "testsrc"};
        Clip clip = kavtest::MakeJoinedClip(m_dir, {large, small}, "sizes");
        const std::string moved = m_dir.File("sizes-moved.kav");
        EXPECT_EQ(kavtest::RunCommand(kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") +
                                      " -y --time-offset " + std::to_string(kStart) + " " +
                                      kavtest::ShellQuote(clip.path) + " " +
                                      kavtest::ShellQuote(moved) + " 2>/dev/null"),
                  0);
        clip.path = moved;
        return clip;
    }

    // The recording with more sound after each frame than one pass of the
    // reader reads (a pass puts at most one frame then), so that the frame
    // after the one taken is never in line when it is taken.
    Clip FarApart(Clip clip) {
        constexpr int kBody = 60000, kChunks = 9; // 540 KB, past a pass's 522 KB
        const std::vector<uint8_t> bytes = kavtest::ReadFile(clip.path);
        const std::vector<size_t> chunks = kavtest::VideoChunks(bytes);
        std::vector<uint8_t> sound{
            '0', '3', 'w', 'b', 0, 0, uint8_t(kBody & 0xFF), uint8_t(kBody >> 8)};
        sound.resize(8 + kBody, 0xD5); // A-law silence
        std::vector<uint8_t> far(bytes.begin(), bytes.begin() + long(chunks[0]));
        for (size_t i = 0; i < chunks.size(); ++i) {
            const size_t end = i + 1 < chunks.size() ? chunks[i + 1] : bytes.size();
            far.insert(far.end(), bytes.begin() + long(chunks[i]), bytes.begin() + long(end));
            for (int k = 0; k < kChunks; ++k)
                far.insert(far.end(), sound.begin(), sound.end());
        }
        clip.path = m_dir.File("far-apart.kav");
        kavtest::WriteFile(clip.path, far);
        return clip;
    }

    // Each member opened, in the group, playing into its own window with
    // its picture log.
    void PlayAll() {
        for (int i = 0; i < kMembers; ++i) {
            Member& m = m_Members[i];
            m.handle = KV_H264_OpenFile(m.clip.path.c_str());
            ASSERT_NE(m.handle, nullptr);
            ASSERT_EQ(KV_H264_JoinGroup(m_hGroup, m.handle), 1);
            ASSERT_EQ(KV_H264_Play(m.handle, m_Windows[i].Id()), 1);
            ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(m.handle, 0, kLogs[i]), 1);
        }
    }

    // Every member shows the picture of the group's time, and no other since
    // countsBefore, or nothing new before its recording, and tells the state
    // it is in. The group is paused. bAnew: each member decodes to its
    // picture afresh (a seek), which is awaited before the next call.
    void ExpectShownAt(int64_t now, const std::vector<int>& countsBefore, bool bAnew = false) {
        ASSERT_EQ(GroupNow(m_hGroup), now);
        for (int i = 0; i < kMembers; ++i) {
            const Member& m = m_Members[i];
            const int frame = FrameAt(m, now);
            if (frame >= 0) {
                const uint64_t want = m.clip.pictures[size_t(frame)];
                const int before = countsBefore[size_t(i)];
                EXPECT_TRUE(WaitUntil(
                    [&] { return g_Logs[i].last == want && (!bAnew || g_Logs[i].count > before); },
                    5000))
                    << "member " << i << " at +" << (now - kStart) << " us: not frame " << frame
                    << " but " << ShownFrame(m, g_Logs[i].last);
                // The group is paused: the pictures decoded on the way to it
                // are not shown.
                EXPECT_EQ(g_Logs[i].OtherThan(want, countsBefore[size_t(i)]), 0)
                    << "member " << i << " at +" << (now - kStart) << " us showed frames"
                    << ShownSince(m, g_Logs[i], countsBefore[size_t(i)]);
            }
            EXPECT_EQ(KV_H264_GetGroupState(m.handle), StateAt(m, now))
                << "member " << i << " at +" << (now - kStart) << " us";
        }
        // Before its recording a member shows nothing new, also once the
        // others have shown theirs.
        for (int i = 0; i < kMembers; ++i) {
            if (FrameAt(m_Members[i], now) < 0) {
                EXPECT_EQ(g_Logs[i].count, countsBefore[size_t(i)]) << "member " << i;
            }
        }
    }

    std::vector<int> Counts() const {
        std::vector<int> counts;
        for (const MemberLog& log : g_Logs)
            counts.push_back(log.count);
        return counts;
    }

    // The earliest stamp of any member after llNow.
    int64_t NextStamp(int64_t llNow) const {
        int64_t next = std::numeric_limits<int64_t>::max();
        for (const Member& m : m_Members) {
            const auto after = std::upper_bound(m.stamps.begin(), m.stamps.end(), llNow);
            if (after != m.stamps.end())
                next = std::min(next, *after);
        }
        return next;
    }

    void SeekAndExpect(int64_t now) {
        const std::vector<int> counts = Counts();
        ASSERT_EQ(KV_H264_GroupSeek(m_hGroup, now), 1);
        ExpectShownAt(now, counts, true);
    }

    void StepAndExpect(int bBackward, int64_t now) {
        const std::vector<int> counts = Counts();
        ASSERT_EQ(KV_H264_GroupStep(m_hGroup, bBackward), 1)
            << (bBackward ? "back" : "forward") << " to +" << (now - kStart) << " us";
        ExpectShownAt(now, counts);
    }

    kavtest::Xvfb m_x{24, GetParam()};
    TempDir m_dir;
    Member m_Members[kMembers];
    kavtest::TestWindow m_Windows[kMembers] = {{352, 288}, {352, 288}, {352, 288}, {352, 288},
                                               {352, 288}, {352, 288}, {352, 288}, {352, 288}};
    KV_GROUP m_hGroup = nullptr;
};

} // namespace

TEST_P(GroupPlayback, EachMemberShowsThePictureStampedAtOrBeforeTheGroupsTime) {
    const std::vector<int> counts = Counts();
    ASSERT_NO_FATAL_FAILURE(PlayAll());
    ExpectShownAt(kStart, counts);
    int64_t first = 0, last = 0;
    ASSERT_EQ(KV_H264_GroupGetRange(m_hGroup, &first, &last), 1);
    EXPECT_EQ(first, kStart);
    EXPECT_EQ(last, m_Members[2].stamps.back());
    // Seeks, paused: forward over a start, an end and into a gap, out of the
    // gap, and back to the start.
    for (const int64_t at :
         {450000, 1234567, 1550000, 5000000, 10250000, 12500000, 32050000, 450000})
        SeekAndExpect(kStart + at);
    // Forward to the next stamp of any member: the 60 fps member's, mostly,
    // and the pictures of the others stay.
    for (int step = 0; step < 4; ++step)
        StepAndExpect(0, NextStamp(GroupNow(m_hGroup)));
    // Steps: forward to the next stamp of any member; back from within a
    // picture to it, to the frame before, over a key frame into the gap.
    SeekAndExpect(kStart + 10250000);
    StepAndExpect(0, kStart + 10300000);
    SeekAndExpect(kStart + 32050000);
    StepAndExpect(1, kStart + 32000000);
    StepAndExpect(1, kStart + 31900000);
    StepAndExpect(1, kStart + 31800000);
    StepAndExpect(0, kStart + 31900000);
    // Played for a while and paused again: the pictures are those of the
    // time it stopped at.
    SeekAndExpect(kStart + 200000);
    ASSERT_EQ(KV_H264_GroupPause(m_hGroup, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return GroupNow(m_hGroup) >= kStart + 1300000; }, 10000));
    ASSERT_EQ(KV_H264_GroupPause(m_hGroup, 1), 1);
    ExpectShownAt(GroupNow(m_hGroup), Counts());
    SeekAndExpect(kStart + 9500000);
    ASSERT_EQ(KV_H264_GroupPause(m_hGroup, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return FrameAt(m_Members[1], GroupNow(m_hGroup)) >= 5; }, 10000));
    ASSERT_EQ(KV_H264_GroupPause(m_hGroup, 1), 1);
    ExpectShownAt(GroupNow(m_hGroup), Counts());
    // A member of a paused group has its picture on screen saved at once, as
    // a handle paused alone has: no picture comes to fulfil a request.
    const std::string shots = m_dir.File("shots");
    ASSERT_EQ(KV_H264_CaptureImage(m_Members[0].handle, shots.c_str()), 1);
    EXPECT_EQ(kavtest::CountFiles(shots, ".bmp"), 1);
}

INSTANTIATE_TEST_SUITE_P(DrawingPaths, GroupPlayback, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Glx" : "Shm"; });
namespace {

// A recording whose pictures tell their number on screen: five a second,
// picture n a flat grey of luma 16 + 10 n; with a tone, whose chunks make it
// longer than the search for its first chunk reads.
std::string MakeRamp(const TempDir& dir, int frames, int bframes = 0) {
    const std::string name = "ramp" + std::to_string(bframes);
    const std::string mp4 = dir.File(name + ".mp4"), path = dir.File(name + ".kav");
    const std::string source = "color=c=black:s=176x144:r=5:d=" + std::to_string(frames / 5.0) +
                               ",geq=lum=16+10*N:cb=128:cr=128";
    const std::string tone =
        "sine=frequency=1000:sample_rate=8000:duration=" + std::to_string(frames / 5.0);
    const std::string encode =
        "ffmpeg -nostdin -v error -y -f lavfi -i " + kavtest::ShellQuote(source) + " -f lavfi -i " +
        kavtest::ShellQuote(tone) + " -c:a aac -c:v libx264 -preset veryfast " +
        std::string(bframes ? "-profile:v main -bf " + std::to_string(bframes) + " -g 10 "
                            : "-profile:v baseline -bf 0 -g 5 ") +
        "-pix_fmt yuv420p " + kavtest::ShellQuote(mp4);
    const std::string mux = kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") +
                            " -y --start-time @0 --time-offset " + std::to_string(kStart) + " " +
                            kavtest::ShellQuote(mp4) + " " + kavtest::ShellQuote(path);
    EXPECT_EQ(kavtest::RunCommand(encode), 0);
    EXPECT_EQ(kavtest::RunCommand(mux + " 2>/dev/null"), 0);
    if (bframes) {
        // Stamped with the pictures' presentation times, as some recorders
        // stamp, from the same first stamp as a ramp without B-frames.
        kavtest::StampInPresentationOrder(path, mp4);
        std::vector<uint8_t> file = kavtest::ReadFile(path);
        const std::vector<size_t> chunks = kavtest::VideoChunks(file);
        int64_t first = kavtest::StampAt(file, chunks[0]);
        for (const size_t chunk : chunks)
            first = std::min(first, kavtest::StampAt(file, chunk));
        for (const size_t chunk : chunks) {
            const int64_t stamp = kavtest::StampAt(file, chunk) - first + kStart;
            std::memcpy(&file[chunk + 16], &stamp, 8);
        }
        kavtest::WriteFile(path, file);
    }
    return path;
}

// The number of the ramp picture shown at a point of a screenshot.
int RampFrameAt(const kavtest::RgbImage& shot, int x, int y) {
    return int(std::lround(double(shot.At(x, y)[1]) * 219.0 / 255.0 / 10.0));
}

class GroupOnScreen : public ::testing::TestWithParam<bool> {
protected:
    kavtest::Xvfb m_x{24, GetParam()};
    TempDir m_dir;
};

} // namespace

TEST_P(GroupOnScreen, EqualStampsAreOnScreenWithinOneFrameIntervalOfEachOther) {
    ASSERT_TRUE(m_x.Running());
    const std::string ramps[2] = {MakeRamp(m_dir, 20), MakeRamp(m_dir, 20, 2)};
    // Two cells of one top-level window, as a grid shows them; one screenshot
    // sees both at one moment.
    kavtest::TestWindow top(2 * 176, 144);
    ASSERT_TRUE(top.Ok());
    Window cells[2];
    for (int i = 0; i < 2; ++i) {
        cells[i] = XCreateSimpleWindow(top.Dpy(), top.Id(), i * 176, 0, 176, 144, 0, 0, 0);
        XMapWindow(top.Dpy(), cells[i]);
    }
    XSync(top.Dpy(), False);
    KV_GROUP group = KV_H264_CreateGroup();
    KV_HANDLE handles[2];
    for (int i = 0; i < 2; ++i) {
        handles[i] = KV_H264_OpenFile(ramps[i].c_str());
        ASSERT_NE(handles[i], nullptr);
        ASSERT_EQ(KV_H264_Play(handles[i], cells[i]), 1);
    }
    // The second played alone for a while: joining moves it to the group's time.
    kavtest::SleepMs(700);
    for (KV_HANDLE h : handles)
        ASSERT_EQ(KV_H264_JoinGroup(group, h), 1);
    ASSERT_EQ(KV_H264_GroupPause(group, 0), 1);
    int seen = 0, last = -1;
    while (last < 17) {
        const kavtest::RgbImage shot = top.Screenshot();
        ASSERT_EQ(shot.nWidth, 2 * 176);
        const int a = RampFrameAt(shot, 88, 72), b = RampFrameAt(shot, 176 + 88, 72);
        EXPECT_LE(std::abs(a - b), 1) << "pictures " << a << " and " << b << " at once";
        ASSERT_LE(a, 19);
        seen += a != last;
        last = a;
        kavtest::SleepMs(90);
    }
    EXPECT_GE(seen, 10); // the pictures went by one by one, not all at the end
    for (KV_HANDLE h : handles)
        EXPECT_EQ(KV_H264_CloseFile(h), 1);
    EXPECT_EQ(KV_H264_DestroyGroup(group), 1);
}

INSTANTIATE_TEST_SUITE_P(DrawingPaths, GroupOnScreen, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Glx" : "Shm"; });

namespace {

// The number of each ramp picture the callback is given, as MemberLog keeps
// fingerprints.
int KV_CALL LogRamp(int /*nPixels*/, unsigned char* pPicture) {
    g_Logs[0].Add(uint64_t(std::lround((pPicture[1] - 16) / 10.0)));
    return 0;
}

} // namespace

// Its reordered pictures stamped with their presentation times, a member
// played to its end has taken last a frame stamped before the last picture,
// which it shows: the group starts at the picture's stamp, and the member
// shows no other on joining.
TEST(GroupCalls, TheFirstMemberGivesTheGroupTheStampOfThePictureItShows) {
    TempDir dir;
    KV_HANDLE h = KV_H264_OpenFile(MakeRamp(dir, 10, 2).c_str());
    ASSERT_NE(h, nullptr);
    const int before = g_Logs[0].count;
    // Paused while the callback is set, so that it sees every picture.
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, LogRamp), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return g_Logs[0].count == before + 10; }, 10000));
    const uint64_t shown = g_Logs[0].last;
    ASSERT_EQ(shown, 9u);
    const int joined = g_Logs[0].count;
    KV_GROUP g = KV_H264_CreateGroup();
    ASSERT_EQ(KV_H264_JoinGroup(g, h), 1);
    EXPECT_EQ(GroupNow(g), kStart + int64_t(shown) * 200000);
    ASSERT_TRUE(WaitUntil([&] { return g_Logs[0].count > joined; }, 5000));
    EXPECT_EQ(g_Logs[0].OtherThan(shown, joined), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
    EXPECT_EQ(KV_H264_DestroyGroup(g), 1);
}

namespace {

// A call that takes a group, with the answer it gives when it fails.
struct GroupCall {
    const char* name;
    int (*call)(KV_GROUP);
};

int64_t g_Stamp;
const GroupCall kGroupCalls[] = {
    {"Destroy", [](KV_GROUP g) { return KV_H264_DestroyGroup(g); }},
    {"Pause", [](KV_GROUP g) { return KV_H264_GroupPause(g, 1); }},
    {"SetRate", [](KV_GROUP g) { return KV_H264_GroupSetRate(g, 1); }},
    {"Step", [](KV_GROUP g) { return KV_H264_GroupStep(g, 0); }},
    {"Seek", [](KV_GROUP g) { return KV_H264_GroupSeek(g, kStart); }},
    {"GetStamp", [](KV_GROUP g) { return KV_H264_GroupGetStamp(g, &g_Stamp); }},
    {"GetRange", [](KV_GROUP g) { return KV_H264_GroupGetRange(g, &g_Stamp, &g_Stamp); }},
};

} // namespace

TEST(GroupCalls, RefuseWhatIsNoGroupOrNoMemberWithAClearReasonAndChangeNothing) {
    TempDir dir;
    const Clip clip = kavtest::MakeClip(dir, Tenth(10, kStart));
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    KV_GROUP destroyed = KV_H264_CreateGroup();
    ASSERT_EQ(KV_H264_DestroyGroup(destroyed), 1);
    // A null group, a destroyed one, and a handle's value taken for a group.
    for (const KV_GROUP bad : {KV_GROUP(nullptr), destroyed, reinterpret_cast<KV_GROUP>(h)})
        for (const GroupCall& c : kGroupCalls) {
            EXPECT_EQ(c.call(bad), 0) << c.name;
            EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_GROUP) << c.name;
        }
    EXPECT_EQ(KV_H264_JoinGroup(destroyed, h), 0);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_GROUP);
    EXPECT_EQ(KV_H264_GetGroupState(h), KV_GROUP_NONE);

    KV_GROUP g = KV_H264_CreateGroup(), other = KV_H264_CreateGroup();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(KV_H264_GroupGetRange(g, &g_Stamp, &g_Stamp), 0); // no members yet
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(KV_H264_LeaveGroup(h), 0);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_ARGUMENT);
    for (const KV_HANDLE bad : {KV_HANDLE(nullptr), reinterpret_cast<KV_HANDLE>(g)}) {
        EXPECT_EQ(KV_H264_JoinGroup(g, bad), 0);
        EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_HANDLE);
        EXPECT_EQ(KV_H264_LeaveGroup(bad), 0);
        EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_HANDLE);
    }

    ASSERT_EQ(KV_H264_JoinGroup(g, h), 1);
    EXPECT_EQ(KV_H264_JoinGroup(g, h), 1); // a member already
    EXPECT_EQ(KV_H264_JoinGroup(other, h), 0);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_OTHER_GROUP);
    EXPECT_EQ(KV_H264_GroupGetRange(other, &g_Stamp, &g_Stamp), 0); // it did not join
    EXPECT_EQ(KV_H264_GroupSetRate(g, 5), 0);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(KV_H264_GroupGetStamp(g, nullptr), 0);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_ARGUMENT);
    int64_t now = 0;
    ASSERT_EQ(KV_H264_GroupGetStamp(g, &now), 1);
    EXPECT_EQ(now, kStart); // the first member's time

    // A member's own controls are the group's.
    const std::pair<const char*, int (*)(KV_HANDLE)> alone[] = {
        {"Pause", [](KV_HANDLE x) { return KV_H264_Pause(x, 0); }},
        {"SetPlayRate", [](KV_HANDLE x) { return KV_H264_SetPlayRate(x, 1); }},
        {"OneByOne", [](KV_HANDLE x) { return KV_H264_OneByOne(x, 0); }},
        {"PrevFrame", [](KV_HANDLE x) { return KV_H264_PrevFrame(x); }},
        {"SetPlayPos", [](KV_HANDLE x) { return KV_H264_SetPlayPos(x, 50.0f); }},
        {"SetPlayOffset", [](KV_HANDLE x) { return KV_H264_SetPlayOffset(x, 0); }},
    };
    for (const auto& [name, call] : alone) {
        EXPECT_EQ(call(h), 0) << name;
        EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_IN_GROUP) << name;
    }
    EXPECT_EQ(KV_H264_GetGroupState(h), KV_GROUP_PLAYING);

    // Destroyed, the group lets its member go; closed, a member leaves.
    ASSERT_EQ(KV_H264_DestroyGroup(g), 1);
    EXPECT_EQ(KV_H264_GetGroupState(h), KV_GROUP_NONE);
    EXPECT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_EQ(KV_H264_JoinGroup(other, h), 1);
    ASSERT_EQ(KV_H264_CloseFile(h), 1);
    EXPECT_EQ(KV_H264_GroupGetRange(other, &g_Stamp, &g_Stamp), 0);
    EXPECT_EQ(KV_H264_DestroyGroup(other), 1);
    EXPECT_EQ(KV_H264_DestroyGroup(other), 0);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_BAD_GROUP);
}

TEST(GroupCalls, TheGroupsTimeGoesOnIntoAMembersNextRecording) {
    TempDir dir;
    const Clip first = kavtest::MakeClip(dir, Tenth(10, kStart), "first");
    const Clip next = kavtest::MakeClip(dir, Tenth(10, kStart + kSecond, "testsrc"), "next");
    KV_HANDLE h = KV_H264_OpenFile(first.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetNextFile(h, next.path.c_str(), 0), 1);
    KV_GROUP g = KV_H264_CreateGroup();
    ASSERT_EQ(KV_H264_JoinGroup(g, h), 1);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, kLogs[0]), 1);
    ASSERT_EQ(KV_H264_GroupSeek(g, kStart + 500000), 1);
    ASSERT_EQ(KV_H264_GroupPause(g, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return GroupNow(g) > kStart + 1450000; }, 5000));
    ASSERT_EQ(KV_H264_GroupPause(g, 1), 1);
    const int64_t now = GroupNow(g);
    // Picture n of the next recording is stamped 1 s + n / 10 s after the first's start.
    const int frame = std::min(9, int((now - kStart - kSecond) / 100000));
    ASSERT_GE(frame, 4);
    EXPECT_TRUE(WaitUntil([&] { return g_Logs[0].last == next.pictures[size_t(frame)]; }, 5000))
        << "not picture " << frame << " of the next recording at +" << (now - kStart) << " us";
    EXPECT_EQ(KV_H264_GetGroupState(h), now > kStart + 1900000 ? KV_GROUP_ENDED : KV_GROUP_PLAYING);
    char name[4096];
    ASSERT_GT(KV_H264_GetFileName(h, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), next.path);
    ASSERT_EQ(KV_H264_GroupSeek(g, kStart + 2500000), 1);
    EXPECT_EQ(KV_H264_GetGroupState(h), KV_GROUP_ENDED);
    EXPECT_TRUE(WaitUntil([&] { return g_Logs[0].last == next.pictures.back(); }, 5000));
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
    EXPECT_EQ(KV_H264_DestroyGroup(g), 1);
}
