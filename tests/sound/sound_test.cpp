#include "kavsound.h"
#include "kavsound_clock.h"
#include "kavsound_counters.h"
#include "recording_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using kavtest::ReadFile;
using kavtest::RunCommand;
using kavtest::ShellQuote;
using kavtest::TempDir;
using Samples = std::vector<int16_t>;

constexpr int kRate = 8000;
constexpr int kPeriod = 256; // the output's period in samples
// Added to a sound's length when waiting for it to play out, with room for a
// loaded machine.
constexpr int kMargin = 400;

void SleepFor(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Points SDL at an output; it reads these when its audio subsystem starts,
// which happens again whenever no handle is open.
void UseDriver(const char* driver, const std::string& file = "/dev/null") {
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

struct Tone {
    std::vector<uint8_t> codes; // G.711 bytes as ffmpeg encodes them
    Samples decoded;            // the same bytes decoded by ffmpeg
};

// A sine of `freq` Hz for `ms` milliseconds in A-law or mu-law, made and
// decoded again by ffmpeg.
Tone MakeTone(const TempDir& dir, int coding, int freq, int ms) {
    const std::string format = coding == KV_SOUND_MULAW ? "mulaw" : "alaw";
    const std::string codes = dir.File(format + std::to_string(freq) + ".g711");
    const std::string pcm = codes + ".s16";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(freq) +
        ":sample_rate=8000:duration=" + std::to_string(ms / 1000.0) + " -ac 1 -f " + format + " " +
        ShellQuote(codes);
    const std::string decode = "ffmpeg -v error -y -f " + format + " -ar 8000 -ac 1 -i " +
                               ShellQuote(codes) + " -f s16le " + ShellQuote(pcm);
    EXPECT_EQ(RunCommand(make), 0);
    EXPECT_EQ(RunCommand(decode), 0);
    Tone tone;
    tone.codes = ReadFile(codes);
    const std::vector<uint8_t> bytes = ReadFile(pcm);
    tone.decoded.resize(bytes.size() / 2);
    for (size_t i = 0; i < tone.decoded.size(); ++i)
        tone.decoded[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    EXPECT_EQ(tone.codes.size(), size_t(kRate * ms / 1000));
    EXPECT_EQ(tone.decoded.size(), tone.codes.size());
    return tone;
}

std::vector<uint8_t> Chunk(const uint8_t* body, size_t length, int coding) {
    std::vector<uint8_t> chunk;
    recwriter::AppendAudio(chunk, body, uint16_t(length), '0', uint16_t(coding));
    return chunk;
}

// Hands a tone in as kavmux writes it: 160-byte bodies.
void Feed(KV_SOUND_HANDLE hSound, const Tone& tone, int coding) {
    for (size_t at = 0; at < tone.codes.size(); at += 160) {
        const std::vector<uint8_t> chunk =
            Chunk(tone.codes.data() + at, std::min<size_t>(160, tone.codes.size() - at), coding);
        ASSERT_EQ(KV_InputAudioBuffer(hSound, chunk.data(), int(chunk.size())), 1);
    }
}

// What the disk driver wrote, with the silence between and around the sound
// left out. The output pads with silence whenever its queue runs dry, so only
// the order of the sound's own samples is fixed.
Samples Audible(const Samples& samples) {
    Samples audible;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(audible),
                 [](int16_t s) { return s != 0; });
    return audible;
}

Samples ReadOutput(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    Samples samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return Audible(samples);
}

bool EndsWith(const Samples& all, const Samples& tail) {
    return all.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), all.end() - tail.size());
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { UseDriver("disk", Output()); }
    std::string Output() const { return m_Dir.File("device.s16"); }
    TempDir m_Dir;
};

class SoundCodingTest : public SoundTest, public ::testing::WithParamInterface<int> {};

TEST_P(SoundCodingTest, ToneReachesTheDeviceInOrder) {
    const int coding = GetParam();
    const Tone tone = MakeTone(m_Dir, coding, 440, 300);
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    Feed(hSound, tone, coding);
    SleepFor(300 + kMargin);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);
    EXPECT_EQ(ReadOutput(Output()), Audible(tone.decoded));
}

INSTANTIATE_TEST_SUITE_P(Codings, SoundCodingTest,
                         ::testing::Values(KV_SOUND_ALAW, KV_SOUND_MULAW));

TEST_F(SoundTest, ChunksThatDoNotCheckAreRefusedAndChangeNothing) {
    const Tone tone = MakeTone(m_Dir, KV_SOUND_ALAW, 440, 200);
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    // Each bad chunk carries sound of its own, which must never be heard.
    const Tone other = MakeTone(m_Dir, KV_SOUND_MULAW, 1000, 20);
    const std::vector<uint8_t> good = Chunk(other.codes.data(), 160, KV_SOUND_ALAW);
    struct Case {
        const char* what;
        size_t offset;
        int value;  // -1: keep the byte
        int adjust; // added to the length handed in
    };
    const Case cases[] = {
        {"tag below '0'", 0, 0x2F, 0},
        {"tag above '@'", 0, 0x41, 0},
        {"not 3wb", 3, 'a', 0},
        {"unknown coding", 4, 2, 0},
        {"coding high byte", 5, 1, 0},
        {"length one short", 0, -1, -1},
        {"length one over", 0, -1, +1},
        {"header only", 0, -1, -160},
        {"less than a header", 0, -1, -161},
        {"negative length", 0, -1, -1000},
    };
    std::vector<uint8_t> padded(good.size() + 1, 0);
    size_t next = 0;
    for (size_t at = 0; at < tone.codes.size(); at += 160) {
        const Case& bad = cases[next++ % std::size(cases)];
        std::copy(good.begin(), good.end(), padded.begin());
        if (bad.value >= 0)
            padded[bad.offset] = uint8_t(bad.value);
        EXPECT_EQ(KV_InputAudioBuffer(hSound, padded.data(), int(good.size()) + bad.adjust), 0)
            << bad.what;
        const std::vector<uint8_t> chunk = Chunk(tone.codes.data() + at, 160, KV_SOUND_ALAW);
        EXPECT_EQ(KV_InputAudioBuffer(hSound, chunk.data(), int(chunk.size())), 1);
    }
    EXPECT_EQ(KV_InputAudioBuffer(hSound, nullptr, 168), 0);
    SleepFor(200 + kMargin);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);
    EXPECT_EQ(ReadOutput(Output()), Audible(tone.decoded));
}

TEST_F(SoundTest, AnEmptyBodyIsAcceptedAndPlaysNothing) {
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    const std::vector<uint8_t> chunk = Chunk(nullptr, 0, KV_SOUND_ALAW);
    EXPECT_EQ(KV_InputAudioBuffer(hSound, chunk.data(), 8), 1);
    SleepFor(100);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);
    EXPECT_TRUE(ReadOutput(Output()).empty());
}

TEST_F(SoundTest, ClearDropsWhatIsQueuedAtOnce) {
    const Tone first = MakeTone(m_Dir, KV_SOUND_ALAW, 440, 450);
    const Tone second = MakeTone(m_Dir, KV_SOUND_ALAW, 1000, 100);
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    Feed(hSound, first, KV_SOUND_ALAW);
    SleepFor(100);
    EXPECT_EQ(KV_KavsoundClear(hSound), 1);
    Feed(hSound, second, KV_SOUND_ALAW);
    SleepFor(100 + kMargin);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);

    const Samples played = ReadOutput(Output());
    const Samples secondPart = Audible(second.decoded);
    ASSERT_TRUE(EndsWith(played, secondPart));
    // Before the clear: the start of the first tone, what played of it in
    // about 100 ms, and nothing of the rest.
    const Samples before(played.begin(), played.end() - secondPart.size());
    const Samples firstPart = Audible(first.decoded);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), firstPart.begin()));
    EXPECT_GT(before.size(), 0u);
    EXPECT_LT(before.size(), firstPart.size() - kRate / 10);
}

KV_SOUND_COUNTERS Counters() {
    KV_SOUND_COUNTERS counters{};
    EXPECT_EQ(KV_KavsoundGetCounters(&counters), 1);
    return counters;
}

TEST_F(SoundTest, FastInputNeverQueuesMoreThanTheBound) {
    const Tone tone = MakeTone(m_Dir, KV_SOUND_ALAW, 440, 2000);
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    const KV_SOUND_COUNTERS before = Counters();
    Feed(hSound, tone, KV_SOUND_ALAW); // two seconds handed in at once
    SleepFor(KV_SOUND_MAX_DELAY_MS + kMargin);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);
    const KV_SOUND_COUNTERS after = Counters();

    // Every sample handed in was either dropped or played: the queue and the
    // period the device held bound what was kept.
    const uint64_t dropped = after.ullDroppedSamples - before.ullDroppedSamples;
    const uint64_t taken = after.ullPlayedSamples - before.ullPlayedSamples;
    const uint64_t kept = uint64_t(kRate * KV_SOUND_MAX_DELAY_MS / 1000);
    EXPECT_EQ(dropped + taken, tone.codes.size());
    EXPECT_GE(dropped, tone.codes.size() - kept - kPeriod);
    EXPECT_LE(dropped, tone.codes.size() - (kept - kPeriod));

    const Samples played = ReadOutput(Output());
    // The device may have taken one period of the oldest sound while the
    // chunks came in; everything else heard is the newest sound.
    const size_t bound = size_t(kRate * KV_SOUND_MAX_DELAY_MS / 1000);
    EXPECT_LE(played.size(), bound + kPeriod);
    const Samples all = Audible(tone.decoded);
    const Samples newest(all.end() - (bound - kPeriod) * 9 / 10, all.end());
    EXPECT_TRUE(EndsWith(played, newest));
}

TEST_F(SoundTest, UnderrunsAreCountedOncePerDrySpellAndNotAfterAClear) {
    const Tone tone = MakeTone(m_Dir, KV_SOUND_ALAW, 440, 200);
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    SleepFor(200); // silence before any sound is no underrun
    const KV_SOUND_COUNTERS start = Counters();
    EXPECT_EQ(start.ullUnderruns, Counters().ullUnderruns);
    Feed(hSound, tone, KV_SOUND_ALAW);
    SleepFor(200 + kMargin);
    const KV_SOUND_COUNTERS dry = Counters();
    EXPECT_EQ(dry.ullUnderruns - start.ullUnderruns, 1u);
    EXPECT_EQ(dry.ullDroppedSamples, start.ullDroppedSamples);
    EXPECT_EQ(dry.ullPlayedSamples - start.ullPlayedSamples, tone.codes.size());
    SleepFor(200);
    EXPECT_EQ(Counters().ullUnderruns, dry.ullUnderruns);
    // Cleared while it plays: the silence that follows was asked for.
    Feed(hSound, tone, KV_SOUND_ALAW);
    SleepFor(50);
    EXPECT_EQ(KV_KavsoundClear(hSound), 1);
    SleepFor(200 + kMargin);
    EXPECT_EQ(Counters().ullUnderruns, dry.ullUnderruns);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);
    EXPECT_EQ(KV_KavsoundGetCounters(nullptr), 0);
}

TEST_F(SoundTest, VolumeIsThePeakOfWhatPlayedLast) {
    const Tone tone = MakeTone(m_Dir, KV_SOUND_ALAW, 440, 450);
    int peak = 0;
    for (int16_t s : tone.decoded)
        peak = std::max(peak, std::abs(int(s)));
    const int expected = (peak * 100 + 16383) / 32767;
    ASSERT_GT(expected, 5);

    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    EXPECT_EQ(KV_KavsoundGetVolume(hSound), 0);
    Feed(hSound, tone, KV_SOUND_ALAW);
    SleepFor(150);
    // A 32 ms period holds 14 cycles of the tone, so nearly its full peak.
    EXPECT_NEAR(KV_KavsoundGetVolume(hSound), expected, 1);
    KV_KavsoundClear(hSound);
    SleepFor(150);
    EXPECT_EQ(KV_KavsoundGetVolume(hSound), 0);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);
}

TEST_F(SoundTest, NoHandleAndClosedHandlesDoNothing) {
    const Tone tone = MakeTone(m_Dir, KV_SOUND_ALAW, 440, 20);
    const std::vector<uint8_t> chunk = Chunk(tone.codes.data(), 160, KV_SOUND_ALAW);
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);
    const KV_SOUND_HANDLE again = KV_OpenKavsound(); // may reuse the slot, not the handle
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, hSound);
    for (KV_SOUND_HANDLE h : {KV_SOUND_HANDLE(0), hSound, again + 1}) {
        EXPECT_EQ(KV_InputAudioBuffer(h, chunk.data(), int(chunk.size())), 0) << h;
        EXPECT_EQ(KV_KavsoundClear(h), 0) << h;
        EXPECT_EQ(KV_KavsoundGetVolume(h), 0) << h;
        EXPECT_EQ(KV_CloseKavsound(h), 0) << h;
    }
    SleepFor(100);
    ASSERT_EQ(KV_CloseKavsound(again), 1);
    EXPECT_TRUE(ReadOutput(Output()).empty());
}

Samples RawOutput(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    Samples samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

TEST_F(SoundTest, AChunkQueuedAtATimeStartsThereAfterSilenceOrInPlaceOfTheQueuedRest) {
    const Tone first = MakeTone(m_Dir, KV_SOUND_ALAW, 440, 200);
    const Tone second = MakeTone(m_Dir, KV_SOUND_ALAW, 1000, 100);
    const Tone third = MakeTone(m_Dir, KV_SOUND_ALAW, 600, 20);
    const std::vector<uint8_t> secondChunk =
        Chunk(second.codes.data(), second.codes.size(), KV_SOUND_ALAW);
    const std::vector<uint8_t> thirdChunk =
        Chunk(third.codes.data(), third.codes.size(), KV_SOUND_ALAW);
    EXPECT_EQ(KV_KavsoundChunkUs(secondChunk.data(), int(secondChunk.size())), 100000);
    EXPECT_EQ(KV_KavsoundChunkUs(secondChunk.data(), int(secondChunk.size()) - 1), 0);
    int64_t now = 0, end = 0;
    EXPECT_EQ(KV_KavsoundGetClock(0, &now, &end), 0);
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    for (int waited = 0; !KV_KavsoundGetClock(hSound, &now, &end) && waited < 2000; waited += 5)
        SleepFor(5);
    ASSERT_EQ(KV_KavsoundGetClock(hSound, &now, &end), 1);
    Feed(hSound, first, KV_SOUND_ALAW);
    ASSERT_EQ(KV_KavsoundGetClock(hSound, &now, &end), 1);
    // 50 ms of silence after the first tone, then the second; the third
    // replaces what follows 40 ms of the second.
    ASSERT_EQ(
        KV_InputAudioBufferAt(hSound, secondChunk.data(), int(secondChunk.size()), end + 50000), 1);
    ASSERT_EQ(KV_InputAudioBufferAt(hSound, thirdChunk.data(), int(thirdChunk.size()), end + 90000),
              1);
    SleepFor(200 + 110 + kMargin);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);

    Samples expected = first.decoded;
    expected.insert(expected.end(), size_t(kRate / 20), int16_t(0));
    expected.insert(expected.end(), second.decoded.begin(), second.decoded.begin() + kRate / 25);
    expected.insert(expected.end(), third.decoded.begin(), third.decoded.end());
    const Samples raw = RawOutput(Output());
    const auto start = std::find_if(raw.begin(), raw.end(), [](int16_t s) { return s != 0; });
    ASSERT_GE(raw.end() - start, long(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), start));
    EXPECT_TRUE(
        std::all_of(start + long(expected.size()), raw.end(), [](int16_t s) { return s == 0; }));
}

class SoundRateTest : public SoundTest, public ::testing::WithParamInterface<double> {
protected:
    void TearDown() override { unsetenv(KV_SOUND_RATE_ERROR_ENV); }
};

TEST_P(SoundRateTest, ADeviceMadeToRunFastOrSlowTakesTheQueueAtThatRate) {
    const double e = GetParam();
    setenv(KV_SOUND_RATE_ERROR_ENV, std::to_string(e).c_str(), 1);
    const Tone tone = MakeTone(m_Dir, KV_SOUND_ALAW, 440, 400);
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    ASSERT_NE(hSound, 0u);
    Feed(hSound, tone, KV_SOUND_ALAW);
    SleepFor(400 + kMargin);
    ASSERT_EQ(KV_CloseKavsound(hSound), 1);
    // Every sample written is one of the tone's, in order: (1 + e) of them
    // go by for each.
    const Samples played = ReadOutput(Output());
    const Samples all = Audible(tone.decoded);
    EXPECT_NEAR(double(played.size()), double(all.size()) / (1 + e), 2.0);
    size_t at = 0;
    for (int16_t s : played)
        for (; at < all.size() && all[at] != s; ++at) {
        }
    EXPECT_LT(at, all.size()) << "not a run through the tone";
}

INSTANTIATE_TEST_SUITE_P(Rates, SoundRateTest, ::testing::Values(0.05, -0.05));

// Runs `call` with standard output and error sent to a file; what was written.
template <class Call> std::string Captured(const TempDir& dir, Call call) {
    const std::string path = dir.File("printed.txt");
    const int file = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    const int savedOut = dup(1), savedErr = dup(2);
    dup2(file, 1);
    dup2(file, 2);
    call();
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    close(file);
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(SoundTest, NoAudioOutputAnswersZeroSilently) {
    // An unknown driver, and ALSA on a machine without a card (its
    // configuration defines no device), which ALSA reports on standard error.
    const std::string noCards = m_Dir.File("no-cards.conf");
    kavtest::WriteFile(noCards, {});
    for (const char* driver : {"no-such-driver", "alsa"}) {
        UseDriver(driver);
        setenv("ALSA_CONFIG_PATH", noCards.c_str(), 1);
        KV_SOUND_HANDLE hSound = 1;
        EXPECT_EQ(Captured(m_Dir, [&] { hSound = KV_OpenKavsound(); }), "") << driver;
        EXPECT_EQ(hSound, 0u) << driver;
    }
    unsetenv("ALSA_CONFIG_PATH");
    // The failures leave nothing behind: a working driver opens afterwards.
    UseDriver("disk", Output());
    const KV_SOUND_HANDLE hSound = KV_OpenKavsound();
    EXPECT_NE(hSound, 0u);
    EXPECT_EQ(KV_CloseKavsound(hSound), 1);
}

TEST(SoundThreads, InputClearVolumeAndCloseFromManyThreads) {
    UseDriver("dummy");
    TempDir dir;
    const Tone tone = MakeTone(dir, KV_SOUND_ALAW, 440, 20);
    const std::vector<uint8_t> chunk = Chunk(tone.codes.data(), 160, KV_SOUND_ALAW);

    std::atomic<KV_SOUND_HANDLE> current{KV_OpenKavsound()};
    ASSERT_NE(current.load(), 0u);
    std::atomic<bool> stop{false};
    std::atomic<int> acceptedAfterRefusal{0};
    std::mutex seenLock;
    std::set<KV_SOUND_HANDLE> opened{current}, closed;
    int reopenedHandles = 0, closedTwice = 0;

    auto feeder = [&] {
        std::set<KV_SOUND_HANDLE> refused;
        while (!stop) {
            const KV_SOUND_HANDLE h = current;
            if (!KV_InputAudioBuffer(h, chunk.data(), int(chunk.size())))
                refused.insert(h);
            else if (refused.count(h))
                ++acceptedAfterRefusal; // a closed handle came back to life
            KV_KavsoundGetVolume(h);
        }
    };
    auto clearer = [&] {
        while (!stop)
            KV_KavsoundClear(current);
    };
    // Two closers race for each handle: only one close of it may succeed.
    auto closer = [&] {
        while (!stop) {
            const KV_SOUND_HANDLE h = current;
            if (KV_CloseKavsound(h)) {
                const KV_SOUND_HANDLE next = KV_OpenKavsound();
                {
                    std::lock_guard<std::mutex> lock(seenLock);
                    closedTwice += !closed.insert(h).second;
                    reopenedHandles += next && !opened.insert(next).second;
                }
                current = next;
            }
            SleepFor(5);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(feeder);
    threads.emplace_back(clearer);
    threads.emplace_back(closer);
    threads.emplace_back(closer);
    // Enough rounds of close and reopen, each waiting for an output thread.
    for (int waited = 0; waited < 3000; waited += 10) {
        SleepFor(10);
        std::lock_guard<std::mutex> lock(seenLock);
        if (closed.size() >= 8)
            break;
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    if (current) {
        EXPECT_EQ(KV_CloseKavsound(current), 1);
    }
    EXPECT_GE(closed.size(), 8u);
    EXPECT_EQ(closedTwice, 0);
    EXPECT_EQ(reopenedHandles, 0);
    EXPECT_EQ(acceptedAfterRefusal.load(), 0);
}

} // namespace
