// A recording with a beep every second and a 3 s gap in its sound, played
// through SDL's disk driver with its device made to run 1% fast or slow,
// alone and as the member of a group that plays its sound: the pictures
// follow the device, the sound is neither dropped nor runs dry but
// in the gap, and every beep reaches the device within 40 ms of its picture,
// also after the gap. The device's time line is the file it writes; when it
// wrote each period is read from kavsound's counters. Timing against a real
// playback: in the normal tree only, alone (the rule is tested on a fake
// clock beside its class).
#include <gtest/gtest.h>

#include "device_watch.h"
#include "kavplay.h"
#include "kavsound_counters.h"
#include "picture_log.h"
#include "playback_probes.h"
#include "recording_records.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using kavtest::PicturesLogged;
using kavtest::Record;
using kavtest::ShellQuote;
using kavtest::ShownPicture;
using kavtest::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFps = 25;
constexpr int kSeconds = 12;
constexpr int64_t kGapFromUs = 5000000, kGapToUs = 8000000;
constexpr double kSampleS = 1.0 / 8000;

KV_SOUND_COUNTERS Counters() {
    KV_SOUND_COUNTERS counters{};
    KV_KavsoundGetCounters(&counters);
    return counters;
}

// The first sample of every beep the device wrote: loud after half a second
// of quiet.
std::vector<size_t> BeepOnsets(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> onsets;
    size_t quiet = 4000;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const int16_t s = int16_t(bytes[i] | bytes[i + 1] << 8);
        if (std::abs(s) > 2000) {
            if (quiet >= 4000)
                onsets.push_back(i / 2);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

struct DriftCase {
    const char* name;
    double e;     // the device's rate error
    bool grouped; // played as the member of a group that plays its sound
};

class SoundClock : public ::testing::TestWithParam<DriftCase> {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_dir.File("device.s16").c_str(), 1);
        setenv("KAVSOUND_RATE_ERROR", std::to_string(GetParam().e).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    void TearDown() override { unsetenv("KAVSOUND_RATE_ERROR"); }

    // A beep of 50 ms at every whole second, no sound from kGapFromUs to
    // kGapToUs: the sound chunks after the frames of that span are left out.
    std::string MakeRecording() {
        const std::string source = m_dir.File("source.mkv"), whole = m_dir.File("whole.kav");
        const std::string seconds = std::to_string(kSeconds);
        EXPECT_EQ(kavtest::RunCommand(
                      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x288:rate=" +
                      std::to_string(kFps) + ":duration=" + seconds + " -f lavfi -i " +
                      ShellQuote("aevalsrc=if(lt(mod(t\\,1)\\,0.05)\\,0.8*sin(2*PI*1000*t)\\,0):"
                                 "s=8000:d=" +
                                 seconds) +
                      " -c:v ffv1 -c:a pcm_s16le " + ShellQuote(source)),
                  0);
        EXPECT_EQ(kavtest::RunCommand(ShellQuote(kavtest::BinDir() + "/kavmux") + " --bframes 0 " +
                                      ShellQuote(source) + " " + ShellQuote(whole) +
                                      " 2>/dev/null"),
                  0);
        const std::vector<uint8_t> file = kavtest::ReadFile(whole);
        std::vector<uint8_t> gapped;
        int64_t first = -1, video = 0;
        for (const Record& r : kavtest::RecordsOf(file)) {
            if (r.kind == Record::Kind::Video) {
                video = r.stamp;
                if (first < 0)
                    first = r.stamp;
            }
            const bool inGap = video - first >= kGapFromUs && video - first < kGapToUs;
            if (r.kind != Record::Kind::Audio || !inGap)
                gapped.insert(gapped.end(), file.begin() + long(r.offset),
                              file.begin() + long(r.offset + r.size));
        }
        const std::string path = m_dir.File("gap.kav");
        kavtest::WriteFile(path, gapped);
        return path;
    }

    TempDir m_dir;
};

} // namespace

TEST_P(SoundClock, PicturesFollowTheOutputAndEveryBeepComesWithItsPicture) {
    const double e = GetParam().e;
    const std::string recording = MakeRecording();
    KV_HANDLE h = KV_H264_OpenFile(recording.c_str());
    ASSERT_NE(h, nullptr);
    kavtest::StartPictureLog(false);
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, kavtest::LogPicture), 1);
    // A group's time runs on the sound of its member; it starts a second
    // before the recording.
    KV_GROUP group = GetParam().grouped ? KV_H264_CreateGroup() : nullptr;
    int64_t first = 0, last = 0;
    if (group) {
        ASSERT_EQ(KV_H264_JoinGroup(group, h), 1);
        ASSERT_EQ(KV_H264_GroupGetRange(group, &first, &last), 1);
        ASSERT_EQ(KV_H264_GroupSeek(group, first - 1000000), 1);
    }
    kavtest::DeviceWatch watch;
    ASSERT_EQ(KV_H264_OpenSound(h), 1);
    const Clock::time_point origin = Clock::now();
    ASSERT_EQ(group ? KV_H264_GroupPause(group, 0) : KV_H264_Pause(h, 0), 1);
    auto shownAt = [](size_t n) {
        return kavtest::WaitUntil([n] { return kavtest::PicturesLoggedCount() >= n; }, 20000);
    };
    ASSERT_TRUE(shownAt(2 * kFps));
    const KV_SOUND_COUNTERS settled = Counters();
    ASSERT_TRUE(shownAt((kSeconds - 1) * kFps));
    const KV_SOUND_COUNTERS late = Counters();
    KV_H264_Stop(h);
    watch.Stop();
    KV_H264_CloseFile(h);
    if (group)
        KV_H264_DestroyGroup(group);

    EXPECT_EQ(late.ullDroppedSamples - settled.ullDroppedSamples, 0u);
    EXPECT_EQ(late.ullUnderruns - settled.ullUnderruns, 1u) << "one dry spell: the gap";

    const std::vector<ShownPicture> shown = PicturesLogged();
    double a, b;
    watch.Fit(origin, &a, &b);
    // The device takes (1 + e) queued samples for each it writes: the
    // pictures keep that pace.
    const double soundRate = (1 + e) * kSampleS / b;
    const double pictures = kavtest::PicturesPerSecond(shown, kFps, shown.size() - 1);
    EXPECT_NEAR(pictures / (kFps * soundRate), 1.0, 0.003)
        << pictures << " pictures a second, sound at " << soundRate;

    std::vector<int> heard;
    for (size_t onset : BeepOnsets(kavtest::ReadFile(m_dir.File("device.s16")))) {
        const double at = a + b * double(onset);
        // The beep of the second whose picture is shown nearest.
        const int second = int(std::lround(at - kavtest::SecondsBetween(origin, shown[0].at)));
        const size_t picture = size_t(second * kFps);
        if (second < 2 || second > kSeconds - 2 || picture >= shown.size())
            continue;
        heard.push_back(second);
        EXPECT_NEAR(at, kavtest::SecondsBetween(origin, shown[picture].at), 0.040)
            << "the beep of second " << second;
    }
    const std::vector<int> expected = {2, 3, 4, 8, 9, 10};
    EXPECT_EQ(heard, expected);
}

INSTANTIATE_TEST_SUITE_P(Devices, SoundClock,
                         ::testing::Values(DriftCase{"Fast1Percent", 0.01, false},
                                           DriftCase{"Slow1Percent", -0.01, false},
                                           DriftCase{"GroupFast1Percent", 0.01, true},
                                           DriftCase{"GroupSlow1Percent", -0.01, true}),
                         [](const auto& info) { return std::string(info.param.name); });
