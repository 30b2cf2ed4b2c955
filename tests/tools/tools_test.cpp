// kavmux and kavinfo on real recordings made from ffmpeg's test sources, on
// H.264 input that must be copied, and on bad input.
#include "kavplay.h"
#include "recording_writer.h"
#include "recordings.h"
#include "strict_records.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kavtest;
namespace fs = std::filesystem;

namespace {

// NAL unit types of an Annex B access unit.
std::vector<int> NalTypes(const std::vector<uint8_t>& unit) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1)
            types.push_back(unit[i + 3] & 0x1F);
    return types;
}

int64_t JsonInt(const std::string& json, const std::string& key) {
    const std::string lead = "\"" + key + "\": ";
    const size_t at = json.find(lead);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key << " in " << json;
        return INT64_MIN;
    }
    return std::strtoll(json.c_str() + at + lead.size(), nullptr, 10);
}

std::string Bin(const std::string& tool) {
    return ShellQuote(BinDir() + "/" + tool);
}

// Exit status and everything the tool printed on both outputs.
int RunTool(const std::string& command, std::string* output) {
    return RunCommand(command + " 2>&1", output);
}

std::string KavinfoJson(const std::string& path) {
    std::string json;
    EXPECT_EQ(RunCommand(Bin("kavinfo") + " --json " + ShellQuote(path), &json), 0) << json;
    return json;
}

std::vector<uint8_t> Concatenated(const std::vector<Record>& records, char kind) {
    std::vector<uint8_t> bytes;
    for (const Record& r : records)
        if (r.kind == kind)
            bytes.insert(bytes.end(), r.body.begin(), r.body.end());
    return bytes;
}

struct SourceCase {
    const char* name;
    RecordingSpec spec;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class KavmuxSources : public testing::TestWithParam<SourceCase> {};

TEST_P(KavmuxSources, RecordingHoldsWhatTheSourceGaveAndKavinfoAgrees) {
    const RecordingSpec& spec = GetParam().spec;
    TempDir dir;
    const std::string path = MakeRecording(dir, spec);
    const std::vector<uint8_t> bytes = ReadFile(path);
    const std::vector<Record> records = ParseStrict(bytes);

    const int frames = int(std::lround(spec.seconds * spec.rate));
    const int64_t frameTime = int64_t(std::lround(1e6 / spec.rate));
    const int keyint = spec.keyint ? spec.keyint : int(std::lround(spec.rate));
    const int64_t audioChunks = int64_t(std::lround(spec.seconds * 50));
    int video = 0, markers = 0, audio = 0;
    size_t largest = 0, firstVideo = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.kind == 'V') {
            SCOPED_TRACE("frame " + std::to_string(video));
            if (video == 0)
                firstVideo = r.offset;
            EXPECT_EQ(r.stream, 0);
            EXPECT_EQ(r.time, spec.timeOffset + video * frameTime);
            const bool key = i > 0 && records[i - 1].kind == 'K';
            EXPECT_EQ(key, video % keyint == 0);
            if (key) {
                EXPECT_EQ(records[i - 1].time, r.time);
                const std::vector<int> types = NalTypes(r.body);
                for (int type : {7, 8, 5})
                    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end())
                        << "key frame without NAL unit type " << type;
            }
            // Audio chunk k starts at k * 20 ms: those starting before the
            // frame stand before it.
            const int64_t since = r.time - spec.timeOffset;
            EXPECT_EQ(audio, std::min<int64_t>(audioChunks, (since + 19999) / 20000));
            largest = std::max(largest, r.size);
            ++video;
        } else if (r.kind == 'K') {
            ++markers;
            ASSERT_LT(i + 1, records.size());
            EXPECT_EQ(records[i + 1].kind, 'V') << "marker not followed by its frame";
        } else {
            EXPECT_EQ(r.body.size(), 160u);
            largest = std::max(largest, r.size);
            ++audio;
        }
    }
    EXPECT_EQ(video, frames);
    EXPECT_EQ(markers, (frames + keyint - 1) / keyint);
    EXPECT_EQ(audio, audioChunks);
    const int64_t last = spec.timeOffset + (frames - 1) * frameTime;

    KV_HANDLE handle = KV_H264_OpenFile(path.c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KV_H264_GetFileTime(handle), int((last - spec.timeOffset) / 1000000));
    EXPECT_EQ(KV_H264_GetPlayedTime(handle), 0);
    // Seeking to the middle lands on the first frame behind the middle byte.
    EXPECT_EQ(KV_H264_SetPlayPos(handle, 50.0f), 1);
    const int64_t middle =
        int64_t(firstVideo) + (int64_t(bytes.size()) - int64_t(firstVideo)) / 100 * 50;
    EXPECT_EQ(KV_H264_GetPlayPos(handle), middle);
    int64_t behind = -1;
    for (const Record& r : records)
        if (r.kind == 'V' && behind < 0 && int64_t(r.offset) >= middle)
            behind = r.time;
    EXPECT_EQ(KV_H264_GetPlayedTime(handle), int((behind - spec.timeOffset) / 1000000));
    KV_H264_CloseFile(handle);

    const std::string json = KavinfoJson(path);
    EXPECT_EQ(JsonInt(json, "size"), int64_t(bytes.size()));
    EXPECT_EQ(JsonInt(json, "first_chunk_offset"), int64_t(firstVideo));
    EXPECT_EQ(JsonInt(json, "first_time"), spec.timeOffset);
    EXPECT_EQ(JsonInt(json, "last_time"), last);
    EXPECT_EQ(JsonInt(json, "length_seconds"), (last - spec.timeOffset) / 1000000);
    EXPECT_EQ(JsonInt(json, "video0_chunks"), frames);
    EXPECT_EQ(JsonInt(json, "video1_chunks"), 0);
    EXPECT_EQ(JsonInt(json, "audio_chunks"), audioChunks);
    EXPECT_EQ(JsonInt(json, "audio_body_min"), 160);
    EXPECT_EQ(JsonInt(json, "audio_body_max"), 160);
    EXPECT_EQ(JsonInt(json, "key_markers_stream0"), markers);
    EXPECT_EQ(JsonInt(json, "unclaimed_bytes"), 0);
    EXPECT_EQ(JsonInt(json, "backward_stamps"), 0);
    EXPECT_EQ(JsonInt(json, "jumps"), 0);
    EXPECT_EQ(JsonInt(json, "largest_chunk_size"), int64_t(largest));

    // The frames are a real H.264 stream of the asked size.
    const std::string h264 = dir.File("video.h264");
    WriteFile(h264, Concatenated(records, 'V'));
    std::string probe;
    ASSERT_EQ(RunCommand("ffprobe -v error -count_frames -show_entries "
                         "stream=width,height,nb_read_frames -of csv=p=0 " +
                             ShellQuote(h264),
                         &probe),
              0);
    EXPECT_EQ(probe, std::to_string(spec.width) + "," + std::to_string(spec.height) + "," +
                         std::to_string(frames) + "\n");
}

RecordingSpec Spec(const char* source, int width, double seconds, int keyint, int64_t offset) {
    RecordingSpec spec;
    spec.source = source;
    spec.width = width;
    spec.seconds = seconds;
    spec.keyint = keyint;
    spec.timeOffset = offset;
    return spec;
}

INSTANTIATE_TEST_SUITE_P(Tools, KavmuxSources,
                         testing::Values(SourceCase{"testsrc2_352x288", Spec("", 352, 2, 0, 0)},
                                         SourceCase{"smptebars_704x288_offset",
                                                    Spec("smptebars", 704, 1.6, 10, 5000000)}),
                         [](const testing::TestParamInfo<SourceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Kavmux, StreamOneIsWrittenButDoesNotOpen) {
    TempDir dir;
    RecordingSpec spec;
    spec.stream = 1;
    spec.audio = false;
    const std::string path = MakeRecording(dir, spec);
    const std::vector<Record> records = ParseStrict(ReadFile(path));
    ASSERT_EQ(records.size(), 25u + 1u);
    for (const Record& r : records)
        EXPECT_EQ(r.stream, 1);
    EXPECT_EQ(KV_H264_OpenFile(path.c_str()), nullptr);
    std::string output;
    EXPECT_EQ(RunTool(Bin("kavinfo") + " " + ShellQuote(path), &output), 1);
    EXPECT_NE(output.find("no stream-0 video chunk"), std::string::npos) << output;
}

// The NAL units of Annex B bytes, without their start codes.
std::vector<std::vector<uint8_t>> Nals(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> nals;
    size_t begin = 0;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (bytes[i] || bytes[i + 1] || bytes[i + 2] != 1)
            continue;
        if (begin) {
            size_t end = i;
            while (end > begin && bytes[end - 1] == 0)
                --end;
            nals.emplace_back(bytes.begin() + long(begin), bytes.begin() + long(end));
        }
        begin = i + 3;
    }
    if (begin)
        nals.emplace_back(bytes.begin() + long(begin), bytes.end());
    return nals;
}

struct CopyCase {
    const char* name;
    const char* x264; // ffmpeg options that make the input
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class KavmuxCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(KavmuxCopy, H264InputIsCopiedWithParameterSetsAtEveryKeyFrame) {
    TempDir dir;
    const std::string input = dir.File("input.mp4");
    const std::string reference = dir.File("reference.h264");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i "
                         "testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i "
                         "sine=frequency=1000:duration=1 -c:v libx264 -bf 2 " +
                         std::string(GetParam().x264) + " -c:a aac " + ShellQuote(input) +
                         " && ffmpeg -nostdin -v error -i " + ShellQuote(input) +
                         " -an -c:v copy -f h264 " + ShellQuote(reference)),
              0);
    const std::string path = dir.File("copy.kav");
    std::string output;
    ASSERT_EQ(RunTool(Bin("kavmux") + " " + ShellQuote(input) + " " + ShellQuote(path), &output), 0)
        << output;
    const std::vector<Record> records = ParseStrict(ReadFile(path));
    std::vector<int64_t> times;
    int markers = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].kind == 'V')
            times.push_back(records[i].time);
        if (records[i].kind == 'K') {
            ++markers;
            ASSERT_EQ(records[i + 1].kind, 'V');
            const std::vector<int> types = NalTypes(records[i + 1].body);
            for (int type : {7, 8})
                EXPECT_NE(std::find(types.begin(), types.end(), type), types.end())
                    << "key frame " << markers << " without NAL unit type " << type;
        }
    }
    EXPECT_EQ(markers, 3);
    // The coded pictures are the input's, byte for byte; only parameter sets
    // may have been repeated.
    auto withoutSets = [](const std::vector<uint8_t>& bytes) {
        std::vector<std::vector<uint8_t>> nals = Nals(bytes);
        std::erase_if(nals, [](const std::vector<uint8_t>& nal) {
            return (nal[0] & 0x1F) == 7 || (nal[0] & 0x1F) == 8;
        });
        return nals;
    };
    const std::vector<std::vector<uint8_t>> copied = withoutSets(Concatenated(records, 'V'));
    EXPECT_EQ(copied.size(), withoutSets(ReadFile(reference)).size());
    EXPECT_TRUE(copied == withoutSets(ReadFile(reference)));
    // Presentation times: with B-frames they leave file order, but together
    // they are the 25 frame times.
    EXPECT_FALSE(std::is_sorted(times.begin(), times.end()));
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), 25u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[0], int64_t(i) * 40000);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, KavmuxCopy,
    testing::Values(CopyCase{"closed_gop", "-g 10"},
                    // Key frames that are not IDR pictures, and parameter sets
                    // only at the start of the stream.
                    CopyCase{"open_gop",
                             "-x264-params open-gop=1:keyint=10:min-keyint=10:scenecut=0"}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

struct BadInput {
    const char* name;
    const char* expected; // part of the message
};

// Makes a bad input file named `name` in dir; returns its path.
std::string MakeBadInput(const TempDir& dir, const std::string& name, bool forKavinfo) {
    const std::string path = dir.File(name);
    if (name == "missing")
        return path;
    if (name == "folder") {
        fs::create_directory(path);
        return path;
    }
    if (name == "empty") {
        WriteFile(path, {});
        return path;
    }
    if (name == "random") {
        std::mt19937 random(7);
        std::vector<uint8_t> bytes(65536);
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        WriteFile(path, bytes);
        return path;
    }
    if (name == "truncated") {
        // kavinfo: a recording cut inside its first chunk; kavmux: an MP4
        // cut before its index.
        RecordingSpec spec;
        spec.seconds = 1;
        spec.name = "whole";
        std::string whole;
        if (forKavinfo) {
            whole = MakeRecording(dir, spec);
        } else {
            whole = dir.File("whole.mp4");
            EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i "
                                 "testsrc2=size=320x240:rate=25:duration=1 -c:v libx264 " +
                                 ShellQuote(whole)),
                      0);
        }
        std::vector<uint8_t> bytes = ReadFile(whole);
        bytes.resize(forKavinfo ? 3000 : bytes.size() / 2);
        fs::remove(whole);
        WriteFile(path, bytes);
        return path;
    }
    if (name == "audio_only") {
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 " +
                             ShellQuote(path + ".wav") + " && mv " + ShellQuote(path + ".wav") +
                             " " + ShellQuote(path)),
                  0);
        return path;
    }
    if (name == "2GiB") {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> body(100);
        for (int i = 0; i < 100; ++i)
            recwriter::AppendVideo(bytes, body.data(), 100, i * 40000);
        WriteFile(path, bytes);
        fs::resize_file(path, uintmax_t(1) << 31); // sparse
        return path;
    }
    ADD_FAILURE() << "no such case " << name;
    return path;
}

void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

class KavinfoBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(KavinfoBadInput, SaysWhyAndFails) {
    TempDir dir;
    const std::string path = MakeBadInput(dir, GetParam().name, true);
    const std::vector<std::string> before = FolderEntries(dir.Path());
    std::string output;
    for (const char* json : {"", " --json"}) {
        EXPECT_EQ(RunTool(Bin("kavinfo") + json + " " + ShellQuote(path), &output), 1);
        EXPECT_NE(output.find(GetParam().expected), std::string::npos) << output;
        EXPECT_NE(output.find(path), std::string::npos) << output;
        EXPECT_EQ(FolderEntries(dir.Path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, KavinfoBadInput,
    testing::Values(BadInput{"missing", "cannot be read: No such file"},
                    BadInput{"folder", "is a folder"}, BadInput{"empty", "is 0 bytes long"},
                    BadInput{"random", "no stream-0 video chunk"},
                    BadInput{"truncated", "is 3000 bytes long"}, BadInput{"2GiB", "2 GiB"}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

class KavmuxBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(KavmuxBadInput, SaysWhyFailsAndWritesNothing) {
    TempDir dir;
    const std::string input = MakeBadInput(dir, GetParam().name, false);
    const std::vector<std::string> before = FolderEntries(dir.Path());
    std::string output;
    EXPECT_EQ(
        RunTool(Bin("kavmux") + " " + ShellQuote(input) + " " + ShellQuote(dir.File("out.kav")),
                &output),
        1);
    EXPECT_NE(output.find(GetParam().expected), std::string::npos) << output;
    EXPECT_EQ(FolderEntries(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, KavmuxBadInput,
    testing::Values(BadInput{"missing", "cannot read"}, BadInput{"folder", "is a folder"},
                    BadInput{"empty", "cannot read"}, BadInput{"random", "cannot read"},
                    BadInput{"truncated", "cannot read"},
                    BadInput{"audio_only", "has no video stream"}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST(Kavmux, BadOptionsAreRefused) {
    TempDir dir;
    const std::string out = ShellQuote(dir.File("out.kav"));
    for (const char* options :
         {"--size 800x576", "--size 351x288", "--size big", "--keyint 0", "--stream 2",
          "--profile extended", "--profile baseline --bframes 2", "--bframes", "--frobnicate",
          "--rate 0"}) {
        SCOPED_TRACE(options);
        std::string output;
        EXPECT_EQ(RunTool(Bin("kavmux") + " --test-pattern 1 " + options + " " + out, &output), 2);
        EXPECT_NE(output.find("kavmux: "), std::string::npos) << output;
        EXPECT_TRUE(FolderEntries(dir.Path()).empty());
    }
    std::string output;
    EXPECT_EQ(RunTool(Bin("kavmux") + " --rate 30 in.mp4 " + out, &output), 2);
    EXPECT_EQ(RunTool(Bin("kavmux") + " --test-pattern 1", &output), 2);
}

TEST(Kavmux, UnwritableOutputFailsAndLeavesNothing) {
    TempDir dir;
    fs::create_directory(dir.File("folder"));
    std::string output;
    EXPECT_EQ(
        RunTool(Bin("kavmux") + " --test-pattern 1 " + ShellQuote(dir.File("folder")), &output), 1);
    EXPECT_NE(output.find("is a folder"), std::string::npos) << output;
    EXPECT_TRUE(FolderEntries(dir.File("folder")).empty());
    EXPECT_EQ(
        RunTool(Bin("kavmux") + " --test-pattern 1 " + ShellQuote(dir.File("no/out.kav")), &output),
        1);
    EXPECT_NE(output.find("cannot write"), std::string::npos) << output;
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"folder"});
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    EXPECT_EQ(RunTool(Bin("kavmux") + " --test-pattern 1 " + ShellQuote(dir.File("pipe")), &output),
              1);
    EXPECT_NE(output.find("is not a regular file"), std::string::npos) << output;
    EXPECT_TRUE(fs::is_fifo(dir.File("pipe")));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"folder", "pipe"}));
}

struct ProfileCase {
    const char* profile;
    int bframes;
    const char* shown; // as ffprobe names it
};

void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.profile << c.bframes;
}

class KavmuxProfile : public testing::TestWithParam<ProfileCase> {};

TEST_P(KavmuxProfile, FramesHaveTheProfileAndOrderAsked) {
    TempDir dir;
    RecordingSpec spec;
    spec.profile = GetParam().profile;
    spec.bframes = GetParam().bframes;
    spec.audio = false;
    const std::vector<Record> records = ParseStrict(ReadFile(MakeRecording(dir, spec)));
    std::vector<int64_t> times;
    for (const Record& r : records)
        if (r.kind == 'V')
            times.push_back(r.time);
    ASSERT_EQ(times.size(), 25u);
    // Without B-frames every frame comes out as it goes in, in time order.
    EXPECT_EQ(std::is_sorted(times.begin(), times.end()), GetParam().bframes == 0);
    const std::string h264 = dir.File("video.h264");
    WriteFile(h264, Concatenated(records, 'V'));
    std::string probe;
    ASSERT_EQ(
        RunCommand("ffprobe -v error -count_frames -show_entries stream=profile,nb_read_frames "
                   "-of csv=p=0 " +
                       ShellQuote(h264),
                   &probe),
        0);
    EXPECT_EQ(probe, std::string(GetParam().shown) + ",25\n");
}

INSTANTIATE_TEST_SUITE_P(Tools, KavmuxProfile,
                         testing::Values(ProfileCase{"baseline", 0, "Constrained Baseline"},
                                         ProfileCase{"main", 2, "Main"},
                                         ProfileCase{"high", 0, "High"}),
                         [](const testing::TestParamInfo<ProfileCase>& info) {
                             return std::string(info.param.profile) +
                                    std::to_string(info.param.bframes);
                         });

TEST(Kavmux, InterruptedRunLeavesNoFile) {
    TempDir dir;
    const std::string kavmux = BinDir() + "/kavmux";
    const std::string out = dir.File("out.kav");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(kavmux.c_str(), "kavmux", "--test-pattern", "600", out.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Wait until the temporary file has grown, so that the signal comes mid-write.
    bool writing = false;
    for (int i = 0; i < 500 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            writing = writing || (entry.is_regular_file() && entry.file_size() > 100000);
    }
    EXPECT_TRUE(writing);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

TEST(Kavinfo, CountsDamageInAFileThePlayerOpens) {
    using namespace recwriter;
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> body(3000, 0x11);
    const std::vector<uint8_t> junk(100, 0xAB);
    AppendKeyMarker(bytes, 0);
    AppendVideo(bytes, body.data(), 1000, 0);
    AppendVideo(bytes, body.data(), 1000, 40000);
    bytes.insert(bytes.end(), junk.begin(), junk.end());
    AppendVideo(bytes, body.data(), 1000, 20000); // backward
    const size_t jumpAt = bytes.size();
    AppendVideo(bytes, body.data(), 3000, 10000000); // forward by 9.98 s
    AppendAudio(bytes, body.data(), 160);
    AppendKeyMarker(bytes, 10040000, false);
    AppendVideo(bytes, body.data(), 900, 10040000, 1);
    // Headers whose sizes sum to a negative number and, wrapped, to 0.
    for (uint32_t length : {0x80000000u, 0xFFFFFFE8u}) {
        std::vector<uint8_t> falseTag;
        AppendVideo(falseTag, nullptr, 0, 0);
        for (int i = 0; i < 4; ++i)
            falseTag[8 + i] = uint8_t(length >> (8 * i));
        bytes.insert(bytes.end(), falseTag.begin(), falseTag.end());
    }
    AppendVideo(bytes, body.data(), 2000, 10080000);
    bytes.resize(bytes.size() - 500); // cut inside the last chunk
    TempDir dir;
    const std::string path = dir.File("damaged.kav");
    WriteFile(path, bytes);

    const std::string json = KavinfoJson(path);
    EXPECT_EQ(JsonInt(json, "size"), int64_t(bytes.size()));
    EXPECT_EQ(JsonInt(json, "first_chunk_offset"), 28);
    EXPECT_EQ(JsonInt(json, "first_time"), 0);
    EXPECT_EQ(JsonInt(json, "last_time"), 10080000); // the index reads the cut chunk's header
    EXPECT_EQ(JsonInt(json, "length_seconds"), 10);
    EXPECT_EQ(JsonInt(json, "video0_chunks"), 4);
    EXPECT_EQ(JsonInt(json, "video0_last_time"), 10000000);
    EXPECT_EQ(JsonInt(json, "video1_chunks"), 1);
    EXPECT_EQ(JsonInt(json, "audio_chunks"), 1);
    EXPECT_EQ(JsonInt(json, "key_markers"), 2);
    EXPECT_EQ(JsonInt(json, "key_markers_stream0"), 1);
    EXPECT_EQ(JsonInt(json, "unclaimed_bytes"), 100 + 2 * 24);
    EXPECT_EQ(JsonInt(json, "false_tags"), 2);
    EXPECT_EQ(JsonInt(json, "truncated_bytes"), 24 + 2000 - 500);
    EXPECT_EQ(JsonInt(json, "backward_stamps"), 1);
    EXPECT_EQ(JsonInt(json, "jumps"), 1);
    EXPECT_EQ(JsonInt(json, "first_jump_offset"), int64_t(jumpAt));
    EXPECT_EQ(JsonInt(json, "largest_chunk_size"), 3024);
    EXPECT_EQ(JsonInt(json, "largest_chunk_offset"), int64_t(jumpAt));

    std::string text;
    EXPECT_EQ(RunCommand(Bin("kavinfo") + " " + ShellQuote(path), &text), 0);
    EXPECT_NE(text.find("length           0:00:10"), std::string::npos) << text;
    EXPECT_NE(text.find("cut off after 1524 bytes"), std::string::npos) << text;
}

} // namespace
