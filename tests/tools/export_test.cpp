// kavexport on real recordings made by kavmux: what ffprobe and ffmpeg read
// back from the MP4, Matroska and QuickTime files, against decoding the
// recording's own chunks.
#include "far_recording.h"
#include "recordings.h"
#include "strict_records.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kavtest;
namespace fs = std::filesystem;

namespace {

std::string Bin(const std::string& tool) {
    return ShellQuote(BinDir() + "/" + tool);
}

// Exit status and everything the tool printed on both outputs.
int RunTool(const std::string& command, std::string* output) {
    return RunCommand(command + " 2>&1", output);
}

std::string Probe(const std::string& path, const std::string& options) {
    std::string out;
    EXPECT_EQ(RunCommand("ffprobe -v error " + options + " -of csv=p=0 " + ShellQuote(path), &out),
              0)
        << out;
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The md5 of every decoded picture, in the order ffmpeg decodes them.
std::vector<std::string> FrameHashes(const std::string& input) {
    std::string out;
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error " + input +
                             " -map 0:v:0 -fps_mode passthrough -f framemd5 -",
                         &out),
              0);
    std::vector<std::string> hashes;
    for (const std::string& line : Lines(out))
        if (line[0] != '#')
            hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

// The length of the first sound stream: as the file declares it (MP4 and
// QuickTime, whose edit list leaves out the encoder's padding of the last AAC
// frame), or else the seconds that ffmpeg decodes from it.
double SoundSeconds(const std::string& path) {
    const std::string declared = Probe(path, "-select_streams a:0 -show_entries stream=duration");
    if (declared != "N/A\n")
        return std::atof(declared.c_str());
    std::string out;
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) +
                             " -map 0:a:0 -f s16le -ac 1 -ar 8000 - | wc -c",
                         &out),
              0);
    return std::atof(out.c_str()) / 2 / 8000;
}

bool IsIdr(const std::vector<uint8_t>& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// The stream-0 frames of a recording.
std::vector<Record> Frames(const std::vector<Record>& records) {
    std::vector<Record> frames;
    for (const Record& r : records)
        if (r.kind == 'V' && r.stream == 0)
            frames.push_back(r);
    return frames;
}

// Decodes frames [first, last] of the recording as a raw H.264 stream.
std::vector<std::string> RecordingHashes(const TempDir& dir, const std::vector<Record>& frames,
                                         size_t first, size_t last) {
    std::vector<uint8_t> raw;
    for (size_t i = first; i <= last; ++i)
        raw.insert(raw.end(), frames[i].body.begin(), frames[i].body.end());
    const std::string path = dir.File("raw.h264");
    WriteFile(path, raw);
    return FrameHashes("-f h264 -i " + ShellQuote(path));
}

std::string Iso8601(int64_t stamp) {
    const time_t t = time_t(stamp / 1000000);
    struct tm utc {};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

struct ExportCase {
    const char* name;
    RecordingSpec spec;
    const char* ending;
    double from; // seconds; < 0: not given
    double to;
};

void PrintTo(const ExportCase& c, std::ostream* os) {
    *os << c.name;
}

class KavexportOutputs : public testing::TestWithParam<ExportCase> {};

TEST_P(KavexportOutputs, HoldTheRecordingsFramesAndSoundInTime) {
    const ExportCase& c = GetParam();
    TempDir dir;
    const std::string recording = MakeRecording(dir, c.spec);
    const std::vector<Record> frames = Frames(ParseStrict(ReadFile(recording)));
    ASSERT_GE(frames.size(), 2u);
    const double interval = double(frames[1].time - frames[0].time) / 1e6;

    // The range as the tool must choose it: the key frame at or before
    // --from, every frame up to --to.
    const auto seconds = [&](size_t i) { return double(frames[i].time - frames[0].time) / 1e6; };
    size_t first = 0, last = frames.size() - 1;
    if (c.from >= 0)
        for (size_t i = 0; i < frames.size() && seconds(i) <= c.from + 1e-9; ++i)
            if (IsIdr(frames[i].body))
                first = i;
    if (c.to >= 0)
        while (seconds(last) > c.to + 1e-9)
            --last;

    const std::string out = dir.File(std::string("export") + c.ending);
    std::string command = Bin("kavexport") + " " + ShellQuote(recording) + " " + ShellQuote(out);
    if (c.from >= 0)
        command += " --from " + std::to_string(c.from);
    if (c.to >= 0)
        command += " --to " + std::to_string(c.to);
    std::string said;
    ASSERT_EQ(RunTool(command, &said), 0) << said;
    if (c.from >= 0) {
        char start[32];
        const int64_t ms = (frames[first].time - frames[0].time) / 1000;
        std::snprintf(start, sizeof start, "at 00:00:%02d.%03d", int(ms / 1000), int(ms % 1000));
        EXPECT_NE(said.find(std::string("starts at the key frame ") + start), std::string::npos)
            << said;
    }

    EXPECT_EQ(Probe(out, "-count_frames -select_streams v -show_entries stream=codec_name,width,"
                         "height,nb_read_frames"),
              "h264," + std::to_string(c.spec.width) + "," + std::to_string(c.spec.height) + "," +
                  std::to_string(last - first + 1) + "\n");
    EXPECT_EQ(Probe(out, "-select_streams v -read_intervals %+#1 -show_entries frame=key_frame")
                  .rfind("1", 0),
              0u);
    const std::vector<std::string> exported = FrameHashes("-i " + ShellQuote(out));
    EXPECT_EQ(exported.size(), last - first + 1);
    EXPECT_TRUE(exported == RecordingHashes(dir, frames, first, last))
        << "the decoded pictures differ from the recording's own";

    const double picture = double(frames[last].time - frames[first].time) / 1e6 + interval;
    const double duration = std::atof(Probe(out, "-show_entries format=duration").c_str());
    EXPECT_NEAR(duration, picture, interval) << said;
    if (c.spec.audio) {
        EXPECT_EQ(Probe(out, "-select_streams a -show_entries stream=codec_name"),
                  std::string(c.ending) == ".mp4" ? "aac\n" : "pcm_alaw\n");
        EXPECT_NEAR(SoundSeconds(out), picture, 0.040);
    } else {
        EXPECT_EQ(Probe(out, "-select_streams a -show_entries stream=codec_name"), "");
    }
    if (c.spec.timeOffset) {
        EXPECT_EQ(Probe(out, "-show_entries format_tags=creation_time").substr(0, 19),
                  Iso8601(frames[first].time));
    }
}

RecordingSpec Spec(double seconds, double rate, int keyint = 0) {
    RecordingSpec spec;
    spec.seconds = seconds;
    spec.rate = rate;
    spec.keyint = keyint;
    return spec;
}

RecordingSpec Dated(RecordingSpec spec) {
    spec.timeOffset = 1766563200123456; // 2025-12-24 08:00:00.123456 UTC
    return spec;
}

RecordingSpec Bars() {
    RecordingSpec spec = Spec(2, 30);
    spec.source = "smptebars";
    spec.width = 704;
    spec.height = 576;
    return spec;
}

RecordingSpec Silent(RecordingSpec spec) {
    spec.audio = false;
    return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, KavexportOutputs,
    testing::Values(ExportCase{"WholeMp4", Dated(Spec(3, 25)), ".mp4", -1, -1},
                    ExportCase{"WholeMkv", Dated(Spec(3, 25)), ".mkv", -1, -1},
                    ExportCase{"WholeMov", Dated(Spec(3, 25)), ".mov", -1, -1},
                    ExportCase{"BarsMkv", Bars(), ".mkv", -1, -1},
                    ExportCase{"NtscMov", Spec(2, 29.97), ".mov", -1, -1},
                    ExportCase{"SilentMp4", Silent(Spec(2, 25)), ".mp4", -1, -1},
                    ExportCase{"RangeMp4", Dated(Spec(6, 25, 25)), ".mp4", 2.5, 4.7},
                    ExportCase{"RangeMkv", Spec(6, 25, 25), ".mkv", 3, 5},
                    ExportCase{"RangeFromMov", Spec(4, 25, 10), ".mov", 1.9, -1}),
    [](const testing::TestParamInfo<ExportCase>& info) { return info.param.name; });

// The pts of every picture as ffmpeg decodes the file, in the order the
// decoder gives them out, with its md5.
std::vector<std::pair<double, std::string>> DecodedFrames(const std::string& path) {
    std::string out;
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) +
                             " -map 0:v:0 -fps_mode passthrough -copyts -f framemd5 -",
                         &out),
              0);
    std::vector<std::pair<double, std::string>> frames;
    double timeBase = 0;
    for (const std::string& line : Lines(out)) {
        if (line.rfind("#tb 0: ", 0) == 0) {
            const size_t slash = line.find('/');
            timeBase = std::atof(line.c_str() + 7) / std::atof(line.c_str() + slash + 1);
        }
        if (line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');)
            fields.push_back(field);
        frames.emplace_back(std::atof(fields[2].c_str()) * timeBase, fields.back());
    }
    return frames;
}

struct BFrameCase {
    const char* name;
    const char* ending;
    bool presentationStamps;          // the chunks carry presentation times, not decode times
    const char* inputEnding = ".mp4"; // Matroska's gives the first frames no decode time
};

void PrintTo(const BFrameCase& c, std::ostream* os) {
    *os << c.name;
}

class KavexportBFrames : public testing::TestWithParam<BFrameCase> {};

// A recording of an MP4 (or Matroska file) with B-frames, copied by kavmux:
// the export shows every picture, in the order and at the time it is shown,
// whichever kind of stamps the chunks carry.
TEST_P(KavexportBFrames, ShowsThePicturesInTheirOrderOneIntervalApart) {
    const BFrameCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.File(std::string("input") + c.inputEnding);
    // Matroska keeps AAC's priming samples: PCM there keeps the sound's length.
    const std::string sound = std::strcmp(c.inputEnding, ".mkv") == 0 ? "pcm_s16le" : "aac";
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i "
                         "testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i "
                         "sine=frequency=1000:duration=3 -c:v libx264 -bf 2 -g 25 -c:a " +
                         sound + " " + ShellQuote(input)),
              0);
    const std::string recording = dir.File("b.kav");
    std::string said;
    ASSERT_EQ(RunTool(Bin("kavmux") + " " + ShellQuote(input) + " " + ShellQuote(recording), &said),
              0)
        << said;
    std::vector<uint8_t> bytes = ReadFile(recording);
    const std::vector<Record> records = ParseStrict(bytes);
    const std::vector<Record> frames = Frames(records);
    ASSERT_EQ(frames.size(), 75u);
    if (c.presentationStamps) {
        // The input's own presentation times, packet by packet in file order.
        const std::vector<std::string> pts =
            Lines(Probe(input, "-select_streams v -show_entries packet=pts_time"));
        ASSERT_EQ(pts.size(), frames.size());
        const double first = std::atof(pts[0].c_str());
        for (size_t i = 0; i < frames.size(); ++i)
            SetStamp(bytes, frames[i],
                     frames[0].time +
                         int64_t(std::llround((std::atof(pts[i].c_str()) - first) * 1e6)));
        WriteFile(recording, bytes);
    }

    const std::string out = dir.File(std::string("export") + c.ending);
    ASSERT_EQ(
        RunTool(Bin("kavexport") + " " + ShellQuote(recording) + " " + ShellQuote(out), &said), 0)
        << said;
    const std::vector<std::pair<double, std::string>> decoded = DecodedFrames(out);
    const std::vector<std::string> own = RecordingHashes(dir, frames, 0, frames.size() - 1);
    ASSERT_EQ(decoded.size(), own.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i].second, own[i]) << "picture " << i;
        if (i > 0) {
            EXPECT_NEAR(decoded[i].first - decoded[i - 1].first, 0.040, 0.0015) << "picture " << i;
        }
    }
    const double duration = std::atof(Probe(out, "-show_entries format=duration").c_str());
    EXPECT_NEAR(duration, 3.0, 0.040) << said;
    EXPECT_NEAR(SoundSeconds(out), 3.0, 0.040);
}

INSTANTIATE_TEST_SUITE_P(Tools, KavexportBFrames,
                         testing::Values(BFrameCase{"DecodeStampsMp4", ".mp4", false},
                                         BFrameCase{"DecodeStampsMkv", ".mkv", false},
                                         BFrameCase{"DecodeStampsMov", ".mov", false},
                                         BFrameCase{"PresentationStampsMp4", ".mp4", true},
                                         BFrameCase{"PresentationStampsMkv", ".mkv", true},
                                         BFrameCase{"PresentationStampsMov", ".mov", true},
                                         BFrameCase{"MatroskaInputMp4", ".mp4", false, ".mkv"},
                                         BFrameCase{"MatroskaInputMkv", ".mkv", false, ".mkv"}),
                         [](const testing::TestParamInfo<BFrameCase>& info) {
                             return info.param.name;
                         });

// The sound of a file as ffmpeg decodes it: 8 kHz mono, signed 16-bit.
std::vector<int16_t> DecodedSound(const TempDir& dir, const std::string& path) {
    const std::string raw = dir.File("sound.raw");
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(path) +
                         " -map 0:a:0 -f s16le -ac 1 -ar 8000 " + ShellQuote(raw)),
              0);
    const std::vector<uint8_t> bytes = ReadFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// MP4's AAC is encoded in blocks of some 8 s side by side: over a sound that
// never repeats (a rising tone), every 1024 samples of it follow the
// recording's own G.711 sound, as the Matroska export holds it, closely; a
// block out of place, a gap or a seam would not.
// A time as the tools print it, for times below an hour.
std::string Clock(int64_t micros) {
    char text[32];
    const int64_t ms = micros / 1000;
    std::snprintf(text, sizeof text, "00:%02d:%02d.%03d", int(ms / 60000), int(ms / 1000 % 60),
                  int(ms % 1000));
    return text;
}

// kavinfo's span is the last stamp less the first, its duration the span and
// one frame, and kavexport's duration of the whole recording is the same, in
// the same words and form; the player's whole seconds are those of the span.
TEST(Tools, KavinfoAndKavexportSayTheSpanAndTheDurationAlike) {
    for (const RecordingSpec& spec : {Spec(8, 25), Spec(2, 10), Silent(Spec(3, 20))}) {
        SCOPED_TRACE(spec.rate);
        TempDir dir;
        const std::string recording = MakeRecording(dir, spec);
        const std::vector<Record> frames = Frames(ParseStrict(ReadFile(recording)));
        ASSERT_GE(frames.size(), 2u);
        const int64_t span = frames.back().time - frames.front().time;
        const int64_t step = span / int64_t(frames.size() - 1);
        ASSERT_EQ(span, step * int64_t(frames.size() - 1)) << "stamps an even step apart";

        std::string text, json, said;
        ASSERT_EQ(RunTool(Bin("kavinfo") + " " + ShellQuote(recording), &text), 0) << text;
        char interval[32];
        std::snprintf(interval, sizeof interval, "%.3f ms", double(step) / 1000);
        EXPECT_NE(text.find("\nspan             " + Clock(span) +
                            " (last time - first time; the player counts " +
                            std::to_string(span / 1000000) + " s)\nduration         " +
                            Clock(span + step) + " (the span and one frame interval of " +
                            interval + ", as played)\n"),
                  std::string::npos)
            << text;
        ASSERT_EQ(RunCommand(Bin("kavinfo") + " --json " + ShellQuote(recording), &json), 0);
        const nlohmann::json report = nlohmann::json::parse(json, nullptr, false);
        ASSERT_TRUE(report.is_object()) << json;
        EXPECT_EQ(report["length_seconds"], span / 1000000);
        EXPECT_EQ(report["span_us"], span);
        EXPECT_EQ(report["span"], Clock(span));
        EXPECT_EQ(report["duration_us"], span + step);
        EXPECT_EQ(report["duration"], Clock(span + step));

        ASSERT_EQ(RunTool(Bin("kavexport") + " " + ShellQuote(recording) + " " +
                              ShellQuote(dir.File("whole.mkv")),
                          &said),
                  0)
            << said;
        EXPECT_NE(said.find(std::to_string(frames.size()) + " frames, duration " +
                            Clock(span + step) + ", written to "),
                  std::string::npos)
            << said;
    }
}

// The tools on a recording of more than 4 GiB (a real recording, its second
// part past 4 GiB): kavinfo describes all of it, kavexport exports the
// pictures of both parts and kavmux copies their chunks.
class LargeRecordingTool : public testing::TestWithParam<std::string> {};

TEST_P(LargeRecordingTool, TakesBothPartsAtTheirOwnOffsets) {
    TempDir dir;
    RecordingSpec spec;
    spec.name = "near.kav";
    const std::string nearPart = MakeRecording(dir, spec);
    spec.name = "far.kav";
    spec.timeOffset = 1000000; // on where the near part ends
    spec.source = "testsrc";
    const std::string farPart = MakeRecording(dir, spec);
    const std::string large = dir.File("large.kav");
    SpliceFar(nearPart, farPart, large);
    const std::vector<Record> nearRecords = ParseStrict(ReadFile(nearPart));
    const std::vector<Record> farRecords = ParseStrict(ReadFile(farPart));
    const std::vector<Record> nearFrames = Frames(nearRecords), farFrames = Frames(farRecords);
    const std::string& tool = GetParam();
    std::string output;
    if (tool == "kavinfo") {
        ASSERT_EQ(RunCommand(Bin("kavinfo") + " --json " + ShellQuote(large), &output), 0);
        const nlohmann::json report = nlohmann::json::parse(output, nullptr, false);
        ASSERT_TRUE(report.is_object()) << output;
        EXPECT_EQ(report["size"], kFarOffset + int64_t(ReadFile(farPart).size()));
        EXPECT_EQ(report["video0_chunks"], nearFrames.size() + farFrames.size());
        EXPECT_EQ(report["first_time"], nearFrames.front().time);
        EXPECT_EQ(report["last_time"], farFrames.back().time);
        EXPECT_EQ(report["unclaimed_bytes"], kFarOffset - int64_t(ReadFile(nearPart).size()));
        EXPECT_EQ(report["backward_stamps"], 0);
    } else if (tool == "kavexport") {
        for (const std::string& name : {nearPart, farPart, large})
            ASSERT_EQ(
                RunTool(Bin("kavexport") + " " + ShellQuote(name) + " " + ShellQuote(name + ".mkv"),
                        &output),
                0)
                << output;
        std::vector<std::string> both = FrameHashes("-i " + ShellQuote(nearPart + ".mkv"));
        const std::vector<std::string> far = FrameHashes("-i " + ShellQuote(farPart + ".mkv"));
        both.insert(both.end(), far.begin(), far.end());
        EXPECT_EQ(both.size(), nearFrames.size() + farFrames.size());
        EXPECT_EQ(FrameHashes("-i " + ShellQuote(large + ".mkv")), both);
    } else {
        const std::string copy = dir.File("copy.kav");
        ASSERT_EQ(RunTool(Bin("kavmux") + " --start-time @0 " + ShellQuote(large) + " " +
                              ShellQuote(copy),
                          &output),
                  0)
            << output;
        std::vector<Record> both = nearFrames;
        both.insert(both.end(), farFrames.begin(), farFrames.end());
        const std::vector<Record> copied = Frames(ParseStrict(ReadFile(copy)));
        ASSERT_EQ(copied.size(), both.size());
        for (size_t i = 0; i < both.size(); ++i)
            EXPECT_EQ(copied[i].body, both[i].body) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, LargeRecordingTool,
                         testing::Values("kavinfo", "kavexport", "kavmux"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// Every tool takes each option that has a value as "--name=value", and "--"
// before names that start with "-".
TEST(Tools, TakeEveryValueAfterAnEqualsSignAndNamesAfterTwoDashes) {
    TempDir dir;
    const std::string mp4 = dir.File("in.mp4");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=176x144:rate=25 -f "
                         "lavfi -i sine=frequency=500 -f lavfi -i sine=frequency=1500 -t 2 -map 0 "
                         "-map 1 -map 2 -c:v libx264 -c:a aac " +
                         ShellQuote(mp4)),
              0);
    const std::string inDir = "cd " + ShellQuote(dir.Path()) + " && " + BinDir() + "/";
    const struct {
        std::string command;
        const char* said; // on either output
    } rows[] = {
        {"kavmux --test-pattern=2 --rate=10 --size=176x144 --keyint=5 --bframes=1 "
         "--profile=main --start-time=@100 --time-offset=7 --force -- -pattern.kav",
         "start at 1970-01-01 00:01:40.000007 UTC (--start-time)"},
        {"kavmux --audio=1 --start-time=@0 --stream=0 -- in.mp4 -media.kav",
         "sound from track 1 of 2"},
        {"kavmux --from=0.5 --to=1.5 --no-audio -- -pattern.kav -cut.kav",
         "(the input's stamp of the first frame copied)"},
        {"kavinfo --json -- -pattern.kav", "\"video0_chunks\":20,"},
        {"kavexport --from=1 --to=1.5 --force -- -pattern.kav -part.mkv",
         "the range starts at the key frame at 00:00:01.000 (asked: 00:00:01.000)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        std::string said;
        EXPECT_EQ(RunTool(inDir + row.command, &said), 0) << said;
        EXPECT_NE(said.find(row.said), std::string::npos) << said;
    }
    std::string said;
    EXPECT_EQ(RunTool(inDir + "kavinfo --json -- -cut.kav", &said), 0) << said;
    EXPECT_NE(said.find("\"video0_chunks\":11,"), std::string::npos) << said;
    EXPECT_NE(said.find("\"audio_chunks\":0,"), std::string::npos) << said;
}

TEST(Kavexport, AacSoundFollowsTheRecordingAcrossEncoderBlocks) {
    TempDir dir;
    const std::string input = dir.File("chirp.mkv");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i "
                         "testsrc2=size=176x144:rate=25:duration=20 -f lavfi -i "
                         "\"aevalsrc=0.5*sin(2*PI*(200*t+15*t*t)):s=8000:d=20\" -c:v libx264 "
                         "-preset ultrafast -c:a pcm_alaw " +
                         ShellQuote(input)),
              0);
    const std::string recording = dir.File("chirp.kav");
    std::string said;
    ASSERT_EQ(RunTool(Bin("kavmux") + " " + ShellQuote(input) + " " + ShellQuote(recording), &said),
              0)
        << said;
    for (const char* ending : {".mp4", ".mkv"}) {
        const std::string out = dir.File(std::string("export") + ending);
        ASSERT_EQ(
            RunTool(Bin("kavexport") + " " + ShellQuote(recording) + " " + ShellQuote(out), &said),
            0)
            << said;
    }
    const std::vector<int16_t> own = DecodedSound(dir, dir.File("export.mkv"));
    const std::vector<int16_t> aac = DecodedSound(dir, dir.File("export.mp4"));
    ASSERT_NEAR(double(own.size()), 20 * 8000, 320);
    ASSERT_GE(aac.size(), own.size());
    constexpr size_t kWindow = 1024;
    for (size_t at = 0; at + kWindow <= own.size(); at += kWindow) {
        double signal = 0, error = 0;
        for (size_t i = at; i < at + kWindow; ++i) {
            signal += double(own[i]) * own[i];
            error += (double(own[i]) - aac[i]) * (double(own[i]) - aac[i]);
        }
        EXPECT_GT(10 * std::log10(signal / std::max(error, 1.0)), 15.0) << "samples from " << at;
    }
}

// Time stamps that jump: a gap stays, a jump of more than 8 s or backward
// takes 150 ms on the export's time line; the sound keeps to the picture.
TEST(Kavexport, JumpsTakeTheExportsStepAndAGapStays) {
    TempDir dir;
    RecordingSpec spec = Spec(4, 25);
    const std::string recording = MakeRecording(dir, spec);
    std::vector<uint8_t> bytes = ReadFile(recording);
    const std::vector<Record> records = ParseStrict(bytes);
    int frame = 0;
    int64_t shift = 0;
    for (const Record& r : records) {
        if (r.kind != 'V')
            continue;
        if (frame == 30)
            shift += 3000000; // a gap of 3 s
        if (frame == 60)
            shift += 60000000; // forward by a minute
        if (frame == 80)
            shift -= 100000000; // back by 100 s
        SetStamp(bytes, r, r.time + shift);
        ++frame;
    }
    WriteFile(recording, bytes);
    const std::string out = dir.File("jumps.mkv");
    std::string said;
    ASSERT_EQ(
        RunTool(Bin("kavexport") + " " + ShellQuote(recording) + " " + ShellQuote(out), &said), 0)
        << said;
    const std::vector<std::string> times =
        Lines(Probe(out, "-select_streams v -show_entries packet=pts_time"));
    ASSERT_EQ(times.size(), 100u);
    for (size_t i = 1; i < times.size(); ++i) {
        const double step = std::atof(times[i].c_str()) - std::atof(times[i - 1].c_str());
        const double expected = i == 30 ? 3.04 : i == 60 || i == 80 ? 0.150 : 0.040;
        EXPECT_NEAR(step, expected, 0.0015) << "frame " << i;
    }
    const double picture = 4 + 3 + 2 * 0.110;
    EXPECT_NEAR(std::atof(Probe(out, "-show_entries format=duration").c_str()), picture, 0.040);
    EXPECT_NEAR(SoundSeconds(out), picture, 0.040);
}

// Chunks that cannot be used are passed over and counted; the rest is exported.
TEST(Kavexport, DamagedChunksAreSkippedAndCounted) {
    TempDir dir;
    const std::string recording = MakeRecording(dir, Spec(2, 25));
    const std::vector<uint8_t> good = ReadFile(recording);
    const std::vector<Record> records = ParseStrict(good);
    const std::vector<Record> frames = Frames(records);
    std::vector<uint8_t> bytes;
    int frame = 0;
    for (const Record& r : records) {
        bytes.insert(bytes.end(), good.begin() + long(r.offset),
                     good.begin() + long(r.offset + r.size));
        if (r.kind == 'V' && ++frame == 20) {
            // A video chunk whose body is no H.264, a header whose sizes are
            // out of bounds, and sound of an unknown coding.
            std::vector<uint8_t> junk(good.begin() + long(r.offset),
                                      good.begin() + long(r.offset + r.size));
            std::fill(junk.begin() + 24, junk.end(), 0xEE);
            bytes.insert(bytes.end(), junk.begin(), junk.end());
            std::vector<uint8_t> falseTag(junk.begin(), junk.begin() + 24);
            falseTag[11] = 0x7F;
            bytes.insert(bytes.end(), falseTag.begin(), falseTag.end());
            const uint8_t sound[8 + 4] = {'0', '3', 'w', 'b', 7, 0, 4, 0, 1, 2, 3, 4};
            bytes.insert(bytes.end(), sound, sound + sizeof sound);
        }
    }
    bytes.resize(bytes.size() - 100); // the last chunk is cut off
    size_t lastWhole = frames.size() - 1;
    if (records.back().kind == 'V')
        --lastWhole;
    WriteFile(recording, bytes);

    const std::string out = dir.File("damaged.mov");
    std::string said;
    ASSERT_EQ(
        RunTool(Bin("kavexport") + " " + ShellQuote(recording) + " " + ShellQuote(out), &said), 0)
        << said;
    EXPECT_NE(said.find("4 damaged chunks were skipped"), std::string::npos) << said;
    EXPECT_TRUE(FrameHashes("-i " + ShellQuote(out)) == RecordingHashes(dir, frames, 0, lastWhole));
}

// A recording the player does not open gets kavinfo's reason; bad command
// lines exit with 2, and so does an existing output, which stays unless
// --force is given.
TEST(Kavexport, RefusesWhatItCannotDoAndSaysWhy) {
    TempDir dir;
    const std::string shortFile = dir.File("short.kav");
    WriteFile(shortFile, std::vector<uint8_t>(1000, 0));
    std::string info, said;
    EXPECT_EQ(RunTool(Bin("kavinfo") + " " + ShellQuote(shortFile), &info), 1);
    EXPECT_EQ(RunTool(Bin("kavexport") + " " + ShellQuote(shortFile) + " " +
                          ShellQuote(dir.File("o.mp4")),
                      &said),
              1);
    ASSERT_EQ(info.rfind("kavinfo: ", 0), 0u) << info;
    EXPECT_EQ(said, "kavexport: " + info.substr(9));

    std::string help, version;
    EXPECT_EQ(RunTool(Bin("kavexport") + " --help", &help), 0);
    EXPECT_EQ(help.rfind("usage: kavexport RECORDING OUTPUT", 0), 0u) << help;
    EXPECT_EQ(RunTool(Bin("kavexport") + " --version", &version), 0);
    EXPECT_EQ(version.rfind("kavexport 1.", 0), 0u) << version;

    const std::string recording = MakeRecording(dir, Silent(Spec(1, 25)));
    for (const char* options :
         {"", " out.avi", " out.mp4 --from", " out.mp4 --from 1:75", " out.mp4 --to -3",
          " out.mp4 --from 2 --to 1", " out.mp4 --frobnicate", " out.mp4 extra"}) {
        said.clear();
        EXPECT_EQ(RunTool("cd " + ShellQuote(dir.Path()) + " && " + Bin("kavexport") + " " +
                              ShellQuote(recording) + options,
                          &said),
                  2)
            << options;
        EXPECT_NE(said.find("kavexport: "), std::string::npos) << said;
    }

    const std::string out = dir.File("kept.mkv");
    WriteFile(out, {'k', 'e', 'p', 't'});
    const std::string command =
        Bin("kavexport") + " " + ShellQuote(recording) + " " + ShellQuote(out);
    said.clear();
    EXPECT_EQ(RunTool(command, &said), 2);
    EXPECT_NE(said.find("exists; --force replaces it"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(out).size(), 4u);
    said.clear();
    EXPECT_EQ(RunTool(command + " --force", &said), 0) << said;
    EXPECT_EQ(Probe(out, "-count_frames -show_entries stream=nb_read_frames"), "25\n");
    // After "--" a name may start with "-"; before it, it is an option.
    const std::string inDir = "cd " + ShellQuote(dir.Path()) + " && " + Bin("kavexport") + " ";
    said.clear();
    EXPECT_EQ(RunTool(inDir + ShellQuote(recording) + " -dash.mkv", &said), 2) << said;
    EXPECT_NE(said.find("unknown option -d"), std::string::npos) << said;
    said.clear();
    EXPECT_EQ(RunTool(inDir + "-- " + ShellQuote(recording) + " -dash.mkv", &said), 0) << said;
    EXPECT_EQ(Probe(dir.File("-dash.mkv"), "-count_frames -show_entries stream=nb_read_frames"),
              "25\n");
    fs::remove(dir.File("-dash.mkv"));
    said.clear();
    EXPECT_EQ(RunTool(Bin("kavexport") + " " + ShellQuote(recording) + " " +
                          ShellQuote(recording + ".mp4") + " --from=0:05",
                      &said),
              1)
        << said;
    EXPECT_NE(said.find("beyond the recording's end"), std::string::npos) << said;

    // Every picture parameter set says it is set 2, which no slice names:
    // not one frame can be placed, and nothing is written.
    std::vector<uint8_t> bytes = ReadFile(recording);
    int sets = 0;
    for (size_t i = 0; i + 4 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0x68) {
            bytes[i + 4] = 0x79; // pic_parameter_set_id 2, seq_parameter_set_id 0
            ++sets;
        }
    ASSERT_GT(sets, 0);
    const std::string unreadable = dir.File("unreadable.kav");
    WriteFile(unreadable, bytes);
    said.clear();
    EXPECT_EQ(RunTool(Bin("kavexport") + " " + ShellQuote(unreadable) + " " +
                          ShellQuote(dir.File("unreadable.mov")),
                      &said),
              1)
        << said;
    EXPECT_NE(said.find("no frame of the range can be read"), std::string::npos) << said;
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"kept.mkv", "recording.kav",
                                                                   "short.kav", "unreadable.kav"}));
}

// A write that fails (a file size limit stands in for a full disk: EFBIG, as
// ENOSPC would come) is reported with its reason, and nothing is left behind.
TEST(Tools, FailedWritesSayWhy) {
    TempDir dir;
    const std::string recording = MakeRecording(dir, Spec(4, 25));
    const struct {
        const char* tool;
        std::string command;
    } cases[] = {
        {"kavexport",
         Bin("kavexport") + " " + ShellQuote(recording) + " " + ShellQuote(dir.File("out.mp4"))},
        {"kavexport",
         Bin("kavexport") + " " + ShellQuote(recording) + " " + ShellQuote(dir.File("out.mkv"))},
        {"kavmux",
         Bin("kavmux") + " " + ShellQuote(recording) + " " + ShellQuote(dir.File("out.kav"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string said;
        // 64 KiB, below what either output holds; SIGXFSZ ignored, so that the
        // write fails with EFBIG instead of ending the program.
        EXPECT_EQ(RunTool("(trap '' XFSZ; ulimit -f 64; " + c.command + ")", &said), 1);
        EXPECT_NE(said.find(std::string(c.tool) + ": cannot write "), std::string::npos) << said;
        EXPECT_NE(said.find(": File too large"), std::string::npos) << said;
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"recording.kav"});
    }
}

// A link to nothing is a name taken like any other: refused at once without
// --force, replaced (the link, not its target) with it.
TEST(Tools, ALinkToNothingIsAnExistingOutput) {
    TempDir dir;
    const std::string recording = MakeRecording(dir, Silent(Spec(1, 25)));
    const struct {
        const char* tool;
        std::string output;
        int status;
        const char* said;
    } cases[] = {
        {"kavexport", "out.mp4", 2, "exists; --force replaces it"},
        {"kavmux", "out.kav", 2, "exists; --force (-y) replaces it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const std::string link = dir.File(c.output);
        fs::create_symlink(dir.File("nowhere"), link);
        auto command = [&](const char* force) {
            return Bin(c.tool) + force + " " + ShellQuote(recording) + " " + ShellQuote(link);
        };
        std::string said;
        EXPECT_EQ(RunTool(command(""), &said), c.status);
        EXPECT_NE(said.find(c.output + " " + c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("appeared"), std::string::npos) << said;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{c.output, "recording.kav"}));
        said.clear();
        EXPECT_EQ(RunTool(command(" --force"), &said), 0) << said;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
        EXPECT_FALSE(fs::exists(dir.File("nowhere")));
        fs::remove(link);
    }
}

// Ctrl-C in the middle of an export leaves neither the output nor its
// temporary file behind.
TEST(Kavexport, InterruptedExportLeavesNoFile) {
    TempDir dir;
    // About 100 MB, so that the export takes a while.
    const std::string recording = dir.File("long.kav");
    RepeatRecording(MakeRecording(dir, Silent(Spec(2, 25))), recording, 100000000);
    fs::remove(dir.File("recording.kav"));

    const std::string kavexport = BinDir() + "/kavexport";
    const std::string out = dir.File("out.mp4");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(kavexport.c_str(), "kavexport", recording.c_str(), out.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Wait until the temporary file is there, so that the signal comes mid-write.
    bool writing = false;
    for (int i = 0; i < 20000 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        writing = FolderEntries(dir.Path()).size() > 1;
    }
    EXPECT_TRUE(writing);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"long.kav"});
}

} // namespace
