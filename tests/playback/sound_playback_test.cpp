// Sound of a playing recording through SDL's disk driver: what reaches the
// device is the recording's own audio, decoded, in order.
#include "kavplay.h"
#include "recording_records.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using kavtest::ReadFile;
using kavtest::RunCommand;
using kavtest::ShellQuote;
using kavtest::TempDir;
using Samples = std::vector<int16_t>;

namespace {

constexpr int kSeconds = 3;

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The bodies of a well-formed recording's audio chunks, in file order.
std::vector<uint8_t> AudioBodies(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> codes;
    for (const kavtest::Record& r : kavtest::RecordsOf(file))
        if (r.kind == kavtest::Record::Kind::Audio)
            codes.insert(codes.end(), file.begin() + long(r.offset + 8),
                         file.begin() + long(r.offset + r.size));
    return codes;
}

Samples S16(const std::vector<uint8_t>& bytes) {
    Samples s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
}

class PlaybackSound : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", Device().c_str(), 1);
        // A 441 Hz tone repeats only once a second, so a chunk lost or played
        // twice breaks the run.
        const std::string source = m_dir.File("source.mkv");
        const std::string seconds = std::to_string(kSeconds);
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i "
                             "testsrc2=size=352x288:rate=25:duration=" +
                             seconds +
                             " -f lavfi -i sine=frequency=441:sample_rate=8000:duration=" +
                             seconds + " -c:v ffv1 -c:a pcm_s16le " + ShellQuote(source)),
                  0);
        ASSERT_EQ(RunCommand(ShellQuote(kavtest::BinDir() + "/kavmux") + " " + ShellQuote(source) +
                             " " + ShellQuote(Recording()) + " 2>&1"),
                  0);
    }
    std::string Device() const { return m_dir.File("device.s16"); }
    std::string Recording() const { return m_dir.File("tone.kav"); }

    // ffmpeg's decode of the recording's A-law bytes.
    Samples Expected() const {
        const std::string codes = m_dir.File("codes.alaw"), pcm = m_dir.File("codes.s16");
        kavtest::WriteFile(codes, AudioBodies(ReadFile(Recording())));
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f alaw -ar 8000 -ac 1 -i " +
                             ShellQuote(codes) + " -f s16le " + ShellQuote(pcm)),
                  0);
        return S16(ReadFile(pcm));
    }
    // What reached the device without the silence it plays while its queue
    // is dry (no A-law code decodes to 0).
    Samples Heard() const {
        Samples heard = S16(ReadFile(Device()));
        heard.erase(std::remove(heard.begin(), heard.end(), int16_t(0)), heard.end());
        return heard;
    }

    TempDir m_dir;
};

} // namespace

TEST_F(PlaybackSound, TheRecordingsAudioReachesTheDeviceInOrder) {
    const Samples expected = Expected();
    ASSERT_EQ(expected.size(), size_t(8000 * kSeconds));
    KV_HANDLE h = KV_H264_OpenFile(Recording().c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(KV_H264_OpenSound(h), 0); // not playing
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    EXPECT_EQ(KV_H264_CloseSound(h), 0); // not open
    ASSERT_EQ(KV_H264_OpenSound(h), 1);
    EXPECT_EQ(KV_H264_OpenSound(h), 0);
    Sleep(1500);
    const int volume = KV_H264_GetVolume(h);
    EXPECT_GT(volume, 0);
    EXPECT_LE(volume, 100);
    Sleep(kSeconds * 1000);
    EXPECT_EQ(KV_H264_CloseSound(h), 1);
    EXPECT_EQ(KV_H264_CloseSound(h), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);

    // The first picture drops what was queued before it, so the run starts
    // somewhere in the first second; from there on nothing is lost. The
    // device may already hold one period (256 samples) from before the drop:
    // that much may stand in front of the run.
    const Samples heard = Heard();
    ASSERT_GE(heard.size(), size_t(8000 * (kSeconds - 1)));
    constexpr size_t kPeriodInFlight = 256;
    auto from = expected.end();
    size_t skipped = 0;
    for (; skipped <= kPeriodInFlight && from == expected.end(); ++skipped)
        from = std::search(expected.begin(), expected.end(), heard.begin() + long(skipped),
                           heard.end());
    ASSERT_NE(from, expected.end()) << "not a contiguous run of the recording's audio";
    EXPECT_EQ(expected.end() - from, long(heard.size() - (skipped - 1)))
        << "the end of the recording is missing";
}

namespace {

// The signals a process catches, from its SigCgt line in /proc.
uint64_t CaughtSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return ~0ull;
}

bool Caught(uint64_t mask, int signal) {
    return (mask >> (signal - 1)) & 1;
}

} // namespace

TEST_F(PlaybackSound, SigtermEndsAProcessThatPlaysWithSound) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child is forked before this process starts any thread of SDL's or
    // the player's, and plays as a host program would.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        KV_HANDLE h = KV_H264_OpenFile(Recording().c_str());
        const bool playing = h && KV_H264_Play(h, 0) == 1 && KV_H264_OpenSound(h) == 1;
        const char answer = playing ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1 || !playing)
            _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y');
    Sleep(300);
    const uint64_t caught = CaughtSignals(child);
    EXPECT_FALSE(Caught(caught, SIGINT)) << std::hex << caught;
    EXPECT_FALSE(Caught(caught, SIGTERM)) << std::hex << caught;
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int status = 0;
    bool ended = false;
    for (int waited = 0; !ended && waited < 5000; waited += 10) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            Sleep(10);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "SIGTERM did not end the process";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}
