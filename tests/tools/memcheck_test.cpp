// kavmux and kavinfo under Valgrind's memcheck: a read of memory that was never
// written (a struct handed to FFmpeg without being set up, say) fails here every
// time, whatever the stack or heap happened to hold.
#include "recordings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace kavtest;

namespace {

// Runs `command` under memcheck, which turns any error it finds into exit
// status 99; the program itself must end with `expected`.
void ExpectCleanUnderMemcheck(const std::string& command, int expected = 0) {
    std::string output;
    const int status = RunCommand("valgrind -q --error-exitcode=99 --leak-check=full "
                                  "--errors-for-leak-kinds=definite --show-leak-kinds=definite " +
                                      command + " 2>&1 >/dev/null",
                                  &output);
    EXPECT_EQ(status, expected) << command << "\n" << output;
}

std::string Tool(const std::string& name) {
    return ShellQuote(BinDir() + "/" + name);
}

struct MediaCase {
    const char* name;
    const char* file;
    const char* audio; // ffmpeg options of the sound track
};

void PrintTo(const MediaCase& c, std::ostream* os) {
    *os << c.name;
}

class KavmuxMemcheck : public testing::TestWithParam<MediaCase> {};

TEST_P(KavmuxMemcheck, CopiesAndConvertsWithoutUninitialisedReads) {
    const MediaCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.File(c.file);
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:"
                         "duration=1 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                         "-c:v libx264 -preset ultrafast " +
                         std::string(c.audio) + " " + ShellQuote(input)),
              0);
    const std::string output = dir.File("out.kav");
    ExpectCleanUnderMemcheck(Tool("kavmux") + " " + ShellQuote(input) + " " + ShellQuote(output));
    ExpectCleanUnderMemcheck(Tool("kavinfo") + " " + ShellQuote(output));
    ExpectCleanUnderMemcheck(Tool("kavinfo") + " --json " + ShellQuote(output));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, KavmuxMemcheck,
    testing::Values(MediaCase{"mp4_aac", "in.mp4", "-c:a aac -ac 1"},
                    MediaCase{"mkv_stereo_48k", "in.mkv", "-c:a pcm_s16le -ac 2 -ar 48000"}),
    [](const testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

TEST(KavinfoMemcheck, ReadsARecordingWithoutUninitialisedReads) {
    TempDir dir;
    const std::string recording = MakeRecording(dir, RecordingSpec{});
    ExpectCleanUnderMemcheck(Tool("kavinfo") + " " + ShellQuote(recording));
    ExpectCleanUnderMemcheck(Tool("kavinfo") + " " + ShellQuote(dir.File("missing.kav")), 1);
}

TEST(KavmuxMemcheck, MakesATestPatternWithoutUninitialisedReads) {
    TempDir dir;
    ExpectCleanUnderMemcheck(Tool("kavmux") + " --size 176x144 --test-pattern 1 " +
                             ShellQuote(dir.File("pattern.kav")));
}

} // namespace
