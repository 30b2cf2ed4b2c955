// Pictures and sound on one clock, driven through two hours of a simulated
// playback on a fake clock: an output device whose crystal runs 1% fast or
// slow against the wall clock, pictures paced by the pacing clock on the
// sound's clock, frames read ahead as the reader does with their sound. The
// sound must neither be dropped nor run dry, and the sound heard when a
// picture is shown must be that picture's, within 40 ms, also after a gap.
#include "engine/pacing_clock.h"
#include "engine/sound_sync.h"
#include "fake_clock.h"
#include "stream/reader_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

using kavtest::FakeClock;

namespace {

constexpr int64_t kSampleUs = 125;  // 8 kHz
constexpr int kPeriod = 256;        // samples the device takes at once
constexpr int kQueueSamples = 3744; // the most the output queues
constexpr int kChunkSamples = 160;  // 20 ms, as recorders write them
constexpr int64_t kChunkUs = kChunkSamples * kSampleUs;
constexpr int64_t kCatchUpUs = 8000;
constexpr int64_t kStepUs = 1000; // how often the simulated threads look

// An output whose device takes a period of samples each time its own clock
// has played one, at (1 + e) times the wall clock's rate, silence while dry
// included; its clock and its queue behave as kavsound's do. It notes the
// stamp of each chunk queued, so that what it plays at any moment is known.
class FakeDevice final : public ISoundDevice {
public:
    FakeDevice(const FakeClock& wall, double e) : m_Wall(wall), m_dRate(1 + e) {}

    // Takes every period due by now.
    void Run() {
        if (m_nPeriods == 0 && m_llStart == 0)
            m_llStart = m_llNextFill = m_Wall.NowUs();
        while (m_Wall.NowUs() >= m_llNextFill) {
            ++m_nPeriods;
            if (m_nCount < kPeriod && m_bFlowing) {
                ++m_nUnderruns;
                m_bFlowing = false;
            }
            m_llTaken += kPeriod;
            m_nCount = std::max(0, m_nCount - kPeriod);
            m_llLastFill = m_llNextFill;
            m_llNextFill = m_llStart + int64_t(double(m_nPeriods) * kPeriod * kSampleUs / m_dRate);
        }
    }
    void Clear() {
        m_nCount = 0;
        m_bFlowing = false;
        m_Stamps.clear();
    }

    bool Clock(int64_t* pNowUs, int64_t* pEndUs) const override {
        if (m_nPeriods == 0)
            return false;
        const int64_t into = std::min<int64_t>(
            kPeriod * kSampleUs, int64_t(double(m_Wall.NowUs() - m_llLastFill) * m_dRate));
        *pNowUs = (m_llTaken - kPeriod) * kSampleUs + into;
        *pEndUs = (m_llTaken + m_nCount) * kSampleUs;
        return true;
    }
    int64_t ChunkUs(const uint8_t*, int nSize) const override { return (nSize - 8) * kSampleUs; }
    int Queue(const uint8_t* pChunk, int nSize) override {
        Push(pChunk, nSize);
        return 1;
    }
    int QueueAt(const uint8_t* pChunk, int nSize, int64_t llAtUs) override {
        const int64_t at = llAtUs / kSampleUs, end = m_llTaken + m_nCount;
        if (at > end) {
            m_nCount += int(at - end);
        } else {
            m_nCount = int(std::max<int64_t>(0, at - m_llTaken));
            while (!m_Stamps.empty() && m_Stamps.back().llStart >= m_llTaken + m_nCount)
                m_Stamps.pop_back();
        }
        Push(pChunk, nSize);
        return 1;
    }

    // The stamp of the sound playing now; false when none plays.
    bool PlayingStamp(int64_t* pStamp) {
        int64_t now, end;
        if (!Clock(&now, &end))
            return false;
        const int64_t sample = now / kSampleUs;
        while (m_Stamps.size() > 1 && m_Stamps[1].llStart <= sample)
            m_Stamps.pop_front();
        if (m_Stamps.empty() || sample < m_Stamps[0].llStart ||
            sample >= m_Stamps[0].llStart + kChunkSamples)
            return false;
        *pStamp = m_Stamps[0].llStamp + (sample - m_Stamps[0].llStart) * kSampleUs;
        return true;
    }

    int64_t Dropped() const { return m_nDropped; }
    int64_t Underruns() const { return m_nUnderruns; }

private:
    struct SPlaced {
        int64_t llStart; // sample index on the device's clock
        int64_t llStamp;
    };
    void Push(const uint8_t* pChunk, int nSize) {
        int64_t stamp;
        std::copy(pChunk + 8, pChunk + 16, reinterpret_cast<uint8_t*>(&stamp));
        m_Stamps.push_back({m_llTaken + m_nCount, stamp});
        m_nCount += nSize - 8;
        m_bFlowing = true;
        if (m_nCount > kQueueSamples) {
            m_nDropped += m_nCount - kQueueSamples;
            m_nCount = kQueueSamples;
        }
    }

    const FakeClock& m_Wall;
    const double m_dRate;
    int64_t m_llStart = 0; // when it took its first period
    int64_t m_llNextFill = 0;
    int64_t m_llLastFill = 0;
    int64_t m_nPeriods = 0;
    int64_t m_llTaken = 0;
    int m_nCount = 0;
    bool m_bFlowing = false;
    int64_t m_nDropped = 0;
    int64_t m_nUnderruns = 0;
    std::deque<SPlaced> m_Stamps;
};

struct SyncCase {
    const char* name;
    double e; // the device's rate error
    double fps;
    int64_t llGapAtUs; // sound missing for 3 s from here; 0: none
};

struct SyncResult {
    int64_t llWorstUs = 0; // sound ahead of its picture (negative: behind)
    int64_t llLastUs = 0;
    int64_t llDropped = 0;
    int64_t llUnderruns = 0;
    int64_t llPictures = 0;
    int64_t llWallUs = 0;         // from the first picture to the last
    int64_t llSilentPictures = 0; // shown while no sound played
};

constexpr int64_t kGapUs = 3000000;
constexpr int64_t kSettleUs = 1000000;

// Plays llLengthUs of a recording: frames at c.fps, 20 ms chunks of sound
// after the frame whose time they begin in, as recorders write them.
SyncResult Play(const SyncCase& c, int64_t llLengthUs) {
    FakeClock wall;
    FakeDevice device(wall, c.e);
    CSoundSync sync(device, wall);
    CPacingClock pacing(kCatchUpUs, sync);
    auto frameStamp = [&](int64_t k) { return int64_t(std::llround(double(k) * 1e6 / c.fps)); };
    const int waitingMark = CReaderBudget::WaitingFor(frameStamp(1));
    std::vector<uint8_t> chunk(8 + kChunkSamples);
    chunk[0] = '0';
    int64_t read = 0, shown = 0, nextChunk = 0;
    bool first = true;
    SyncResult result;
    const int64_t start = wall.NowUs();
    while (frameStamp(shown) < llLengthUs) {
        device.Run();
        // The reader keeps its mark of frames waiting, each with its sound.
        for (; read - shown < waitingMark; ++read) {
            sync.NoteVideo(frameStamp(read));
            for (; nextChunk * kChunkUs < frameStamp(read + 1); ++nextChunk) {
                const int64_t stamp = nextChunk * kChunkUs;
                if (c.llGapAtUs && stamp >= c.llGapAtUs && stamp < c.llGapAtUs + kGapUs)
                    continue;
                std::copy(reinterpret_cast<const uint8_t*>(&stamp),
                          reinterpret_cast<const uint8_t*>(&stamp) + 8, chunk.begin() + 8);
                sync.Put(chunk.data(), int(chunk.size()));
            }
        }
        const int64_t interval = frameStamp(shown) - frameStamp(shown - 1);
        if (first || pacing.UntilDue(interval) <= 0) {
            if (first) {
                // The first picture drops the sound read before it.
                device.Clear();
                sync.Restart();
                pacing.Restart();
                first = false;
            } else {
                pacing.TickBegun(interval, pacing.NowUs());
            }
            const int64_t stamp = frameStamp(shown++);
            sync.NoteShown(stamp, pacing.MarkUs(), true);
            int64_t heard;
            const bool settled = wall.NowUs() - start > kSettleUs;
            const bool inGap = c.llGapAtUs && stamp >= c.llGapAtUs && stamp < c.llGapAtUs + kGapUs;
            if (settled && !inGap && !device.PlayingStamp(&heard)) {
                ++result.llSilentPictures;
            } else if (settled && !inGap) {
                const int64_t off = heard - stamp;
                if (std::llabs(off) > std::llabs(result.llWorstUs))
                    result.llWorstUs = off;
                result.llLastUs = off;
            }
        }
        wall.Advance(kStepUs);
    }
    result.llDropped = device.Dropped();
    result.llUnderruns = device.Underruns();
    result.llPictures = shown;
    result.llWallUs = wall.NowUs() - start;
    return result;
}

class SoundSyncHours : public ::testing::TestWithParam<SyncCase> {};

constexpr int64_t kTwoHoursUs = 2 * 3600 * 1000000LL;

} // namespace

TEST_P(SoundSyncHours, PicturesAndSoundStayTogetherForTwoHoursOnADeviceOffTheWallClock) {
    const SyncCase c = GetParam();
    const SyncResult r = Play(c, kTwoHoursUs);
    std::printf("%s: worst %+.1f ms, at the end %+.1f ms, %lld pictures\n", c.name,
                double(r.llWorstUs) / 1000, double(r.llLastUs) / 1000, (long long)r.llPictures);
    EXPECT_EQ(r.llDropped, 0);
    EXPECT_EQ(r.llSilentPictures, 0);
    // The pictures went at the device's pace, not the wall clock's.
    EXPECT_NEAR(double(r.llWallUs) * (1 + c.e) / double(kTwoHoursUs), 1.0, 0.0001);
    // One dry spell where the sound of a recording has a gap, none elsewhere.
    EXPECT_EQ(r.llUnderruns, c.llGapAtUs ? 1 : 0);
    EXPECT_LE(std::llabs(r.llWorstUs), 40000);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SoundSyncHours,
    ::testing::Values(SyncCase{"Fast1Percent_29_97fps", 0.01, 30000.0 / 1001, 0},
                      SyncCase{"Slow1Percent_29_97fps", -0.01, 30000.0 / 1001, 0},
                      SyncCase{"Fast1Percent_25fps_Gap", 0.01, 25, 3600 * 1000000LL + 10000},
                      // Frames 80 ms apart: the sound comes back 60 ms after the frame it
                      // follows in the file.
                      SyncCase{"Slow1Percent_12_5fps_Gap", -0.01, 12.5, 3600 * 1000000LL + 10000}),
    [](const auto& info) { return std::string(info.param.name); });
