// kavmux and kavinfo on real recordings made from ffmpeg's test sources, on
// H.264 input that must be copied, and on bad input.
#include "kav_version.h"
#include "kavplay.h"
#include "recording_writer.h"
#include "recordings.h"
#include "strict_records.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sstream>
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

// A member of kavinfo's JSON object; null, with a failure, when the text is
// not JSON or lacks the member.
nlohmann::json JsonMember(const std::string& json, const std::string& key) {
    const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object() || !object.contains(key)) {
        ADD_FAILURE() << "no " << key << " in " << json;
        return nullptr;
    }
    return object[key];
}

int64_t JsonInt(const std::string& json, const std::string& key) {
    const nlohmann::json value = JsonMember(json, key);
    if (!value.is_number_integer()) {
        ADD_FAILURE() << key << " is no whole number in " << json;
        return INT64_MIN;
    }
    return value.get<int64_t>();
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
    EXPECT_EQ(JsonMember(json, "warnings"), nlohmann::json::array()) << json;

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
    EXPECT_NE(output.find("holds video of stream 1 only (25 chunks); the player plays stream 0"),
              std::string::npos)
        << output;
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
    // Decode times: with B-frames too they rise frame by frame in file order.
    ASSERT_EQ(times.size(), 25u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[0], int64_t(i) * 40000) << "frame " << i;
    EXPECT_EQ(JsonInt(KavinfoJson(path), "backward_stamps"), 0);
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
    if (name == "png") {
        // A picture with noise in it, so that it is larger than 4096 bytes.
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i "
                             "'nullsrc=size=256x256,geq=random(1)*255:128:128' -frames:v 1 " +
                             ShellQuote(path + ".png") + " && mv " + ShellQuote(path + ".png") +
                             " " + ShellQuote(path)),
                  0);
        return path;
    }
    if (name == "audio_chunks") {
        std::vector<uint8_t> bytes;
        const std::vector<uint8_t> body(160, 0xD5);
        for (int i = 0; i < 100; ++i)
            recwriter::AppendAudio(bytes, body.data(), 160);
        WriteFile(path, bytes);
        return path;
    }
    if (name == "late_video") {
        std::vector<uint8_t> bytes(9000000, 0);
        const std::vector<uint8_t> body(1000, 0x11);
        for (int i = 0; i < 10; ++i)
            recwriter::AppendVideo(bytes, body.data(), 1000, i * 40000);
        WriteFile(path, bytes);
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
    // With --json standard output holds one object that says why.
    output.clear();
    EXPECT_EQ(RunCommand(Bin("kavinfo") + " --json " + ShellQuote(path) + " 2>/dev/null", &output),
              1);
    const nlohmann::json refusal = nlohmann::json::parse(output, nullptr, false);
    ASSERT_TRUE(refusal.is_object()) << output;
    EXPECT_EQ(refusal.size(), 2u) << output;
    EXPECT_EQ(JsonMember(output, "file"), path);
    EXPECT_NE(JsonMember(output, "error").get<std::string>().find(GetParam().expected),
              std::string::npos)
        << output;
    EXPECT_EQ(output.back(), '\n');
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
}

// Any file name gives JSON that a strict reader takes (Python's, on text
// that must be UTF-8) and from which the name's bytes come back: as "file"
// when they are UTF-8, else from "file_hex", beside a "file" with U+FFFD.
TEST(Kavinfo, JsonNamesAnyFileSoThatItCanBeFound) {
    using namespace recwriter;
    const std::vector<uint8_t> body(2000, 0x11);
    std::vector<uint8_t> bytes;
    AppendKeyMarker(bytes, 0);
    for (int i = 0; i < 3; ++i)
        AppendVideo(bytes, body.data(), uint32_t(body.size()), 40000 * i);
    const struct {
        const char* name;
        bool bUtf8;
    } cases[] = {
        {"plain.kav", true},
        {"say \"cheese\".kav", true},
        {"back\\slash\\.kav", true},
        {"tab\tline\nbell\x07\x1f\x7f.kav", true},
        {"caf\xc3\xa9 \xe5\xbd\x95\xe5\x83\x8f.kav", true},
        {"caf\xe9 latin-1.kav", false},
        {"\xff\xfe\"\\.kav", false},
        {"cut \xe5\xbd.kav", false},
        {"surrogate \xed\xa0\x80.kav", false},
        {"overlong \xc0\xaf.kav", false},
    };
    const std::string reader =
        "python3 -c 'import json, sys\n"
        "d = json.loads(sys.stdin.buffer.read().decode(\"utf-8\"))\n"
        "hex = d.get(\"file_hex\")\n"
        "name = bytes.fromhex(hex) if hex else d[\"file\"].encode(\"utf-8\")\n"
        "print(name.hex(), hex is not None, \"\\ufffd\" in d[\"file\"], \"error\" in d)'";
    const auto hexOf = [](const std::string& text) {
        std::string hex;
        for (unsigned char b : text)
            hex += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
        return hex;
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
        // A file the player opens, and one it would not (too short).
        const std::string good = dir.File(c.name), bad = dir.File(std::string("bad ") + c.name);
        WriteFile(good, bytes);
        WriteFile(bad, std::vector<uint8_t>(100, 0));
        const std::string replaced = c.bUtf8 ? " False False" : " True True";
        std::string output;
        EXPECT_EQ(
            RunCommand(Bin("kavinfo") + " --json " + ShellQuote(good) + " | " + reader, &output),
            0);
        EXPECT_EQ(output, hexOf(good) + replaced + " False\n");
        output.clear();
        EXPECT_EQ(
            RunCommand(Bin("kavinfo") + " --json " + ShellQuote(bad) + " 2>/dev/null | " + reader,
                       &output),
            0);
        EXPECT_EQ(output, hexOf(bad) + replaced + " True\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, KavinfoBadInput,
    testing::Values(BadInput{"missing", "cannot be read: No such file"},
                    BadInput{"folder", "is a folder"}, BadInput{"empty", "is 0 bytes long"},
                    BadInput{"random", "is not a recording: it holds no video or sound chunk"},
                    BadInput{"png", "is not a recording: it holds no video or sound chunk"},
                    BadInput{"audio_chunks", "holds sound chunks but no video chunk"},
                    BadInput{"late_video", "has its first stream-0 video chunk at offset 9000000, "
                                           "beyond the first 8150096 bytes"},
                    BadInput{"truncated", "is 3000 bytes long"}),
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
         {"--size 4112x2304", "--size 351x288", "--size big", "--keyint 0", "--stream 2",
          "--profile extended", "--profile baseline --bframes 2", "--bframes", "--frobnicate",
          "--rate 0", "--from 1", "--start-time yesterday", "--audio -1", "-y=1"}) {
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
    // With B-frames too the stamps are decode times, rising in file order.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], 40000) << "frame " << i;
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

// For each video chunk of a recording in file order, its place among the
// pictures as ffprobe's decoder shows them.
std::vector<int> PresentationPlaces(const TempDir& dir, const std::vector<Record>& records) {
    std::vector<uint8_t> raw;
    std::vector<int64_t> starts;
    for (const Record& r : records) {
        if (r.kind != 'V')
            continue;
        starts.push_back(int64_t(raw.size()));
        raw.insert(raw.end(), r.body.begin(), r.body.end());
    }
    const std::string path = dir.File("shown.h264");
    WriteFile(path, raw);
    std::string out;
    EXPECT_EQ(RunCommand("ffprobe -v error -f h264 -show_frames -show_entries frame=pkt_pos -of "
                         "csv=p=0 " +
                             ShellQuote(path),
                         &out),
              0);
    std::vector<int> places(starts.size(), -1);
    // A line a frame, its packet's offset first; other lines name side data.
    std::istringstream lines(out);
    int nPlace = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        const auto it = std::find(starts.begin(), starts.end(), std::stoll(line));
        if (it != starts.end())
            places[size_t(it - starts.begin())] = nPlace;
        ++nPlace;
    }
    return places;
}

// A recording stamped as its pictures are shown, which with B-frames steps
// back and forth in file order, is no damage: kavinfo says its pictures are
// reordered and warns of nothing; a real step back among them still warns,
// and so do stamps that step back in a stream without B-frames.
TEST(Kavinfo, TellsReorderedPicturesFromStampsThatGoBack) {
    const struct {
        const char* what;
        int bframes;
        bool bSetBack; // the recorder's clock set back an hour half way
        bool bSwapped; // each second and third stamp swapped, as B-frames would be
        int64_t nBackward;
        bool bReordered;
    } cases[] = {
        {"B-frames stamped as shown", 2, false, false, 0, true},
        {"and the clock set back", 2, true, false, 1, true},
        {"no B-frames, stamps swapped", 0, false, true, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RecordingSpec spec;
        spec.seconds = 2;
        spec.keyint = 10;
        spec.audio = false;
        spec.bframes = c.bframes;
        if (c.bframes)
            spec.profile = "high";
        const std::vector<Record> records = ParseStrict(ReadFile(MakeRecording(dir, spec)));
        const std::vector<int> places = PresentationPlaces(dir, records);
        ASSERT_EQ(places.size(), 50u);
        std::vector<uint8_t> bytes;
        for (size_t i = 0, v = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            if (r.kind != 'V')
                continue;
            ASSERT_GE(places[v], 0) << "picture " << v << " not shown";
            int64_t time = int64_t(places[v]) * 40000;
            if (c.bSwapped && v + 1 < 50 && v % 3 != 0)
                time += v % 3 == 1 ? 40000 : -40000;
            if (c.bSetBack && v >= 25)
                time -= int64_t(3600) * 1000000;
            if (i > 0 && records[i - 1].kind == 'K')
                recwriter::AppendKeyMarker(bytes, time);
            recwriter::AppendVideo(bytes, r.body.data(), uint32_t(r.body.size()), time);
            ++v;
        }
        const std::string path = dir.File("restamped.kav");
        WriteFile(path, bytes);
        const std::string json = KavinfoJson(path);
        EXPECT_EQ(JsonInt(json, "backward_stamps"), c.nBackward) << json;
        EXPECT_EQ(JsonInt(json, "reordered_stamps") > 0, c.bReordered) << json;
        EXPECT_EQ(json.find("go backward in file order") != std::string::npos, c.nBackward > 0)
            << json;
        std::string text;
        EXPECT_EQ(RunTool(Bin("kavinfo") + " " + ShellQuote(path), &text), 0);
        EXPECT_EQ(text.find("reordered stamps") != std::string::npos, c.bReordered) << text;
    }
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
    EXPECT_EQ(JsonInt(json, "span_us"), 10080000);
    EXPECT_EQ(JsonMember(json, "span"), "00:00:10.080");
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
    for (const std::string& warning : std::vector<std::string>{
             "1 video time stamps go backward in file order (the first at offset ",
             "1 video time stamps jump forward by more than 8 s (the first at offset " +
                 std::to_string(jumpAt) + ")",
             "1 video chunks are of stream 1 (the first at offset "})
        EXPECT_NE(json.find(warning), std::string::npos) << warning << "\n" << json;

    std::string text;
    EXPECT_EQ(RunCommand(Bin("kavinfo") + " " + ShellQuote(path), &text), 0);
    EXPECT_NE(text.find("span             00:00:10.080 (last time - first time; the player "
                        "counts 10 s)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("cut off after 1524 bytes"), std::string::npos) << text;
}

// The video frames of a recording and the bodies of its sound chunks.
struct Content {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int64_t> times;
    std::vector<bool> keys;
    std::vector<int> streams;
    std::vector<uint8_t> sound;
};

Content ContentOf(const std::string& path) {
    Content c;
    const std::vector<Record> records = ParseStrict(ReadFile(path));
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.kind == 'V') {
            c.frames.push_back(r.body);
            c.times.push_back(r.time);
            c.keys.push_back(i > 0 && records[i - 1].kind == 'K');
            c.streams.push_back(r.stream);
        } else if (r.kind == 'A') {
            c.sound.insert(c.sound.end(), r.body.begin(), r.body.end());
        }
    }
    return c;
}

void ExpectEvenlyRising(const std::vector<int64_t>& times, int64_t first) {
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times[0], first);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], 40000) << "frame " << i;
}

TEST(Kavmux, NeverReplacesItsInputAndAnOutputOnlyWhenForced) {
    TempDir dir;
    RecordingSpec spec;
    spec.audio = false;
    const std::string rec = MakeRecording(dir, spec);
    const std::vector<uint8_t> original = ReadFile(rec);
    fs::create_symlink(rec, dir.File("link.kav"));
    fs::create_hard_link(rec, dir.File("hard.kav"));
    const std::vector<std::string> entries = FolderEntries(dir.Path());
    const std::string kavmux = Bin("kavmux"), r = ShellQuote(rec);
    const struct {
        std::string command;
        const char* message;
    } cases[] = {
        {kavmux + " " + r + " " + r, "is the input file"},
        {kavmux + " -y " + r + " " + ShellQuote(dir.File("link.kav")), "is the input file"},
        {kavmux + " --force " + r + " " + ShellQuote(dir.File("hard.kav")), "is the input file"},
        {kavmux + " -y - " + r + " < " + r, "is the input file"},
        {"(" + kavmux + " " + r + " - >> " + r + ")", "is the input file"},
        {kavmux + " --test-pattern 1 " + r, "exists; --force (-y) replaces it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string output;
        EXPECT_EQ(RunTool(c.command, &output), 2);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_TRUE(ReadFile(rec) == original);
        EXPECT_EQ(FolderEntries(dir.Path()), entries);
    }
    std::string output;
    ASSERT_EQ(RunTool(kavmux + " -y --no-audio --test-pattern 2 " + r, &output), 0) << output;
    EXPECT_EQ(ContentOf(rec).frames.size(), 50u);
    EXPECT_TRUE(ReadFile(dir.File("hard.kav")) == original) << "the other link was replaced too";
}

TEST(Kavmux, StampsStartAtTheCreationTimeTheStartTimeOrTheRun) {
    TempDir dir;
    const std::string created = dir.File("created.mp4"), plain = dir.File("plain.mkv");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i "
                         "testsrc2=size=176x144:rate=25:duration=1 -c:v libx264 -bf 0 "
                         "-metadata creation_time=2020-01-02T03:04:05Z " +
                         ShellQuote(created) +
                         " && ffmpeg -nostdin -v error -f lavfi -i "
                         "testsrc2=size=176x144:rate=25:duration=1 -c:v libx264 -bf 0 " +
                         ShellQuote(plain)),
              0);
    const struct {
        std::string options;
        const std::string* input;
        int64_t first; // 0: the time of the run
        const char* said;
    } cases[] = {
        {"", &created, 1577934245000000, "at 2020-01-02 03:04:05.000000 UTC (the input's creation"},
        {"--start-time '2021-06-01 12:00:00Z'", &created, 1622548800000000, "(--start-time)"},
        {"--start-time @1700000000.5 --time-offset 7", &plain, 1700000000500007,
         "at 2023-11-14 22:13:20.500007 UTC (--start-time)"},
        {"", &plain, 0, "(the time of the run)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = dir.File("out.kav");
        const int64_t before = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        std::string output;
        ASSERT_EQ(RunTool(Bin("kavmux") + " -y " + c.options + " " + ShellQuote(*c.input) + " " +
                              ShellQuote(out),
                          &output),
                  0)
            << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        const std::vector<int64_t> times = ContentOf(out).times;
        ASSERT_EQ(times.size(), 25u);
        if (c.first) {
            ExpectEvenlyRising(times, c.first);
        } else {
            const int64_t after = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
            EXPECT_GE(times[0], before);
            EXPECT_LE(times[0], after);
            ExpectEvenlyRising(times, times[0]);
        }
    }
}

TEST(Kavmux, RewritesARecordingReadWithThePlayersScanner) {
    TempDir dir;
    RecordingSpec spec;
    spec.seconds = 2;
    spec.keyint = 10;
    spec.timeOffset = 5000000;
    const std::string rec = MakeRecording(dir, spec);
    const Content want = ContentOf(rec);
    ASSERT_EQ(want.frames.size(), 50u);
    // The same recording as a recorder that writes presentation times of
    // B-frames would have it: stamps that go back and forth, behind bytes of
    // no record.
    std::vector<uint8_t> shuffled(1000, 0);
    const std::vector<Record> records = ParseStrict(ReadFile(rec));
    int video = -1;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.kind == 'V') {
            ++video;
            const int64_t time = video % 3 == 1 && video + 1 < 50 ? records[i].time + 40000
                                 : video % 3 == 2                 ? records[i].time - 40000
                                                                  : records[i].time;
            if (i > 0 && records[i - 1].kind == 'K')
                recwriter::AppendKeyMarker(shuffled, time);
            recwriter::AppendVideo(shuffled, r.body.data(), uint32_t(r.body.size()), time);
        } else if (r.kind == 'A') {
            recwriter::AppendAudio(shuffled, r.body.data(), uint16_t(r.body.size()));
        }
    }
    const std::string input = dir.File("shuffled.kav");
    WriteFile(input, shuffled);
    std::string output;
    EXPECT_EQ(RunTool(Bin("kavinfo") + " " + ShellQuote(input), &output), 0);
    EXPECT_NE(output.find("warning: 16 video time stamps go backward in file order (the first at "
                          "offset"),
              std::string::npos)
        << output;

    const std::string out = dir.File("out.kav"), piped = dir.File("piped.kav");
    ASSERT_EQ(RunTool(Bin("kavmux") + " " + ShellQuote(input) + " " + ShellQuote(out), &output), 0)
        << output;
    EXPECT_NE(output.find("start at 1970-01-01 00:00:05.000000 UTC (the input's stamp of the first "
                          "frame copied)"),
              std::string::npos)
        << output;
    const Content got = ContentOf(out);
    EXPECT_TRUE(got.frames == want.frames);
    EXPECT_TRUE(got.keys == want.keys);
    EXPECT_TRUE(got.sound == want.sound);
    ExpectEvenlyRising(got.times, 5000000);
    EXPECT_EQ(JsonInt(KavinfoJson(out), "audio_chunks"), 100);
    // Through standard input and output the same bytes come out.
    ASSERT_EQ(RunTool("(cat " + ShellQuote(input) + " | " + Bin("kavmux") + " - - > " +
                          ShellQuote(piped) + ")",
                      &output),
              0)
        << output;
    EXPECT_TRUE(ReadFile(piped) == ReadFile(out));

    // Into stream 1, on another time line, without sound.
    ASSERT_EQ(RunTool(Bin("kavmux") + " -y --stream 1 --no-audio --start-time @100 " +
                          ShellQuote(input) + " " + ShellQuote(out),
                      &output),
              0)
        << output;
    const Content one = ContentOf(out);
    EXPECT_TRUE(one.frames == want.frames);
    EXPECT_EQ(one.streams, std::vector<int>(50, 1));
    EXPECT_TRUE(one.sound.empty());
    ExpectEvenlyRising(one.times, 100000000);

    EXPECT_EQ(
        RunTool(Bin("kavmux") + " -y --size 176x144 " + ShellQuote(input) + " " + ShellQuote(out),
                &output),
        2);
    EXPECT_NE(output.find("a recording is copied as it is"), std::string::npos) << output;
}

// The kinds of a recording's records in file order: where the sound lies
// among the frames.
std::string KindSequence(const std::string& path) {
    std::string kinds;
    for (const Record& r : ParseStrict(ReadFile(path)))
        kinds += r.kind;
    return kinds;
}

TEST(Kavinfo, DatesTheLowestAndHighestStamps) {
    using namespace recwriter;
    const std::vector<uint8_t> body(2000, 0x11);
    const struct {
        int64_t first;
        const char* firstText;
        const char* lastText;
    } cases[] = {
        {INT64_MIN, "first time       -9223372036854775808 us (-290308-12-21 19:59:05.224192 UTC)",
         "last time        -9223372036854615808 us (-290308-12-21 19:59:05.384192 UTC)"},
        {INT64_MAX - 160000,
         "first time       9223372036854615807 us (294247-01-10 04:00:54.615807 UTC)",
         "last time        9223372036854775807 us (294247-01-10 04:00:54.775807 UTC)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstText);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 5; ++i) {
            if (i % 2 == 0)
                AppendKeyMarker(bytes, c.first + 40000 * i);
            AppendVideo(bytes, body.data(), uint32_t(body.size()), c.first + 40000 * i);
        }
        TempDir dir;
        const std::string path = dir.File("limits.kav");
        WriteFile(path, bytes);
        std::string text;
        EXPECT_EQ(RunCommand(Bin("kavinfo") + " " + ShellQuote(path), &text), 0) << text;
        EXPECT_NE(text.find(c.firstText), std::string::npos) << text;
        EXPECT_NE(text.find(c.lastText), std::string::npos) << text;
        // 160 ms from the first stamp to the last, five frames 40 ms apart,
        // however near the stamps lie to the limits.
        EXPECT_NE(text.find("span             00:00:00.160 (last time - first time; the player "
                            "counts 0 s)\nduration         00:00:00.200 (the span and one frame "
                            "interval of 40.000 ms, as played)\n"),
                  std::string::npos)
            << text;
        const std::string json = KavinfoJson(path);
        EXPECT_EQ(JsonInt(json, "span_us"), 160000);
        EXPECT_EQ(JsonInt(json, "duration_us"), 200000);
        EXPECT_EQ(JsonMember(json, "duration"), "00:00:00.200");
        EXPECT_EQ(JsonInt(json, "video0_chunks"), 5);
        EXPECT_EQ(JsonInt(json, "backward_stamps"), 0);
        EXPECT_EQ(JsonInt(json, "jumps"), 0);
    }
}

// One frame gives no frame interval: the span is 0 and the duration unknown.
TEST(Kavinfo, OneFrameHasASpanButNoDuration) {
    using namespace recwriter;
    const std::vector<uint8_t> body(5000, 0x11);
    std::vector<uint8_t> bytes;
    AppendKeyMarker(bytes, 1000000);
    AppendVideo(bytes, body.data(), uint32_t(body.size()), 1000000);
    TempDir dir;
    const std::string path = dir.File("one.kav");
    WriteFile(path, bytes);
    std::string text;
    EXPECT_EQ(RunCommand(Bin("kavinfo") + " " + ShellQuote(path), &text), 0) << text;
    EXPECT_NE(text.find("span             00:00:00.000 (last time - first time; the player counts "
                        "0 s)\nduration         unknown"),
              std::string::npos)
        << text;
    const std::string json = KavinfoJson(path);
    EXPECT_EQ(JsonInt(json, "span_us"), 0);
    EXPECT_EQ(JsonMember(json, "duration_us"), nullptr);
    EXPECT_EQ(JsonMember(json, "duration"), nullptr);
}

// Stamps near the largest: kavmux copies as far as the largest and refuses a
// recording that would need a later one, rather than stamping backward.
TEST(Kavmux, RefusesStampsPastTheLargest) {
    TempDir dir;
    RecordingSpec spec;
    spec.audio = false;
    const std::string rec = MakeRecording(dir, spec);
    std::vector<uint8_t> bytes = ReadFile(rec);
    const std::vector<Record> records = ParseStrict(bytes);
    // With --time-offset 2^62 the 25 frames end 40000 us after the largest stamp.
    const int64_t first = INT64_MAX - (int64_t(1) << 62) - 23 * 40000;
    for (const Record& r : records)
        if (r.kind != 'A')
            SetStamp(bytes, r, first + (r.time - records.front().time));
    const std::string input = dir.File("high.kav");
    WriteFile(input, bytes);
    const struct {
        int64_t offset;
        int status;
    } cases[] = {{(int64_t(1) << 62) - 40000, 0}, {int64_t(1) << 62, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const std::string out = dir.File("out.kav");
        std::string output;
        EXPECT_EQ(RunTool(Bin("kavmux") + " -y --time-offset " + std::to_string(c.offset) + " " +
                              ShellQuote(input) + " " + ShellQuote(out),
                          &output),
                  c.status)
            << output;
        if (c.status == 0) {
            const std::vector<int64_t> times = ContentOf(out).times;
            ASSERT_EQ(times.size(), 25u);
            ExpectEvenlyRising(times, first + c.offset);
            EXPECT_EQ(times.back(), INT64_MAX);
            fs::remove(out);
        } else {
            EXPECT_NE(output.find("would pass the largest"), std::string::npos) << output;
        }
        EXPECT_EQ(FolderEntries(dir.Path()),
                  (std::vector<std::string>{"high.kav", "recording.kav"}));
    }
}

// A stamp whose bytes hold "03wb" where a key marker's stamp lies would read
// as a sound chunk of 12336 bytes ("00" of the chunk after it) to the
// player's scanner. kavmux moves it on to the first stamp that forms no tag,
// and the time line with it.
TEST(Kavmux, NoStampFormsATag) {
    TempDir dir;
    const int64_t tagged = 0x0006627733300000; // bytes 00 00 30 33 77 62 06 00
    const int64_t clear = 0x0006627733410000;  // the first after it with no tag
    const std::string plain = dir.File("plain.kav"), moved = dir.File("moved.kav");
    std::string output;
    for (const auto& [path, offset] : {std::pair{plain, clear}, std::pair{moved, tagged}})
        ASSERT_EQ(RunTool(Bin("kavmux") + " --test-pattern 2 --size 176x144 --start-time @0 " +
                              "--time-offset " + std::to_string(offset) + " " + ShellQuote(path),
                          &output),
                  0)
            << output;
    const Content c = ContentOf(moved);
    ASSERT_EQ(c.times.size(), 50u);
    ExpectEvenlyRising(c.times, clear);
    EXPECT_EQ(c.times, ContentOf(plain).times);
    EXPECT_EQ(KindSequence(moved), KindSequence(plain)) << "the sound moved among the frames";
    const std::string json = KavinfoJson(moved);
    EXPECT_EQ(JsonInt(json, "video0_chunks"), 50);
    EXPECT_EQ(JsonInt(json, "audio_chunks"), JsonInt(KavinfoJson(plain), "audio_chunks"));
    EXPECT_EQ(JsonInt(json, "false_tags"), 0);
    EXPECT_EQ(JsonInt(json, "unclaimed_bytes"), 0);
}

TEST(Kavmux, CutsARecordingFromAKeyFrameOn) {
    TempDir dir;
    RecordingSpec spec;
    spec.seconds = 4;
    spec.timeOffset = 7000000;
    const std::string rec = MakeRecording(dir, spec);
    const Content whole = ContentOf(rec);
    ASSERT_EQ(whole.frames.size(), 100u);
    const std::string out = dir.File("cut.kav");
    std::string output;
    // From 1.5 s on: the key frame at 2 s; up to 3 s: that frame included.
    ASSERT_EQ(RunTool(Bin("kavmux") + " --from=0:01.5 --to 0:03 " + ShellQuote(rec) + " " +
                          ShellQuote(out),
                      &output),
              0)
        << output;
    const Content cut = ContentOf(out);
    ASSERT_EQ(cut.frames.size(), 26u);
    EXPECT_TRUE(std::equal(cut.frames.begin(), cut.frames.end(), whole.frames.begin() + 50));
    EXPECT_TRUE(cut.keys[0] && cut.keys[25]);
    ExpectEvenlyRising(cut.times, 9000000);
    // The sound of those frames: from the chunk at 2 s on, 20 ms a chunk.
    ASSERT_GE(cut.sound.size(), 50u * 160u);
    EXPECT_TRUE(std::equal(cut.sound.begin(), cut.sound.end(), whole.sound.begin() + 100 * 160));
    EXPECT_EQ(RunTool(Bin("kavmux") + " -y --from 3.5 " + ShellQuote(rec) + " " + ShellQuote(out),
                      &output),
              1);
    EXPECT_NE(output.find("holds no key frame to start from from --from on"), std::string::npos)
        << output;
    for (const char* options : {"--from 2 --to 1", "--to x"}) {
        EXPECT_EQ(RunTool(Bin("kavmux") + " -y " + options + " " + ShellQuote(rec) + " " +
                              ShellQuote(out),
                          &output),
                  2)
            << options;
    }
}

TEST(Kavmux, ReadsAPipeOfAStreamingFormat) {
    TempDir dir;
    const std::string out = dir.File("out.kav");
    std::string output;
    ASSERT_EQ(
        RunTool("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=176x144:rate=25:duration=1 "
                "-c:v libx264 -bf 2 -f mpegts - | " +
                    Bin("kavmux") + " --no-audio - " + ShellQuote(out),
                &output),
        0)
        << output;
    const Content got = ContentOf(out);
    ASSERT_EQ(got.frames.size(), 25u);
    ExpectEvenlyRising(got.times, got.times[0]);
    EXPECT_EQ(RunTool("printf junk | " + Bin("kavmux") + " - " + ShellQuote(dir.File("bad.kav")),
                      &output),
              1);
    EXPECT_NE(output.find("cannot read standard input"), std::string::npos) << output;
}

TEST(Kavmux, AudioTakesTheTrackAskedForAndSaysWhich) {
    TempDir dir;
    const std::string both = dir.File("both.mkv");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i "
                         "testsrc2=size=176x144:rate=25:duration=1 -f lavfi -i "
                         "sine=frequency=500:duration=1 -f lavfi -i sine=frequency=1500:duration=1 "
                         "-map 0 -map 1 -map 2 -c:v libx264 -c:a aac " +
                         ShellQuote(both)),
              0);
    for (int track : {0, 1}) {
        SCOPED_TRACE(track);
        const std::string alone = dir.File("alone.mkv");
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(both) +
                             " -map 0:v -map 0:a:" + std::to_string(track) + " -c copy " +
                             ShellQuote(alone)),
                  0);
        std::string output;
        const std::string picked = dir.File("picked.kav"), single = dir.File("single.kav");
        ASSERT_EQ(RunTool(Bin("kavmux") + " -y" + (track ? " --audio 1 " : " ") + ShellQuote(both) +
                              " " + ShellQuote(picked),
                          &output),
                  0)
            << output;
        EXPECT_NE(output.find("kavmux: sound from track " + std::to_string(track) +
                              " of 2 (aac, 44100 Hz, 1 channel); --audio N takes another"),
                  std::string::npos)
            << output;
        ASSERT_EQ(
            RunTool(Bin("kavmux") + " -y " + ShellQuote(alone) + " " + ShellQuote(single), &output),
            0)
            << output;
        const std::vector<uint8_t> sound = ContentOf(picked).sound;
        EXPECT_GE(sound.size(), 50u * 160u);
        EXPECT_TRUE(sound == ContentOf(single).sound);
    }
    std::string output;
    EXPECT_EQ(RunTool(Bin("kavmux") + " --audio 2 " + ShellQuote(both) + " " +
                          ShellQuote(dir.File("none.kav")),
                      &output),
              1);
    EXPECT_NE(output.find("has 2 sound tracks (--audio 0 to 1), so --audio 2 names none"),
              std::string::npos)
        << output;
    EXPECT_EQ(RunTool(Bin("kavmux") + " --audio 1 --no-audio " + ShellQuote(both) + " " +
                          ShellQuote(dir.File("none.kav")),
                      &output),
              2);
    EXPECT_FALSE(fs::exists(dir.File("none.kav")));
}

TEST(Tools, VersionIsTheProjectVersion) {
    for (const std::string tool : {"kavmux", "kavinfo", "kavview"}) {
        std::string output;
        // kavview answers without a display.
        EXPECT_EQ(RunCommand("env -u DISPLAY " + Bin(tool) + " --version", &output), 0);
        EXPECT_EQ(output, tool + " " + KAV_VERSION + "\n");
    }
}

TEST(Kavmux, InterruptEndsTheProgressLineBeforeTheMessage) {
    TempDir dir;
    const std::string kavmux = BinDir() + "/kavmux";
    const std::string out = dir.File("out.kav");
    int terminal = -1;
    // A terminal on standard error, so that kavmux shows its progress line.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(kavmux.c_str(), "kavmux", "--test-pattern", "600", out.c_str(), (char*)nullptr);
        _exit(127);
    }
    std::string text;
    bool interrupted = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t got = read(terminal, buf, sizeof buf);
            if (got <= 0)
                break; // the program ended
            text.append(buf, size_t(got));
        }
        // Two progress lines: the line stands and is being rewritten. (The
        // terminal ends other lines with CR LF: those CRs do not count.)
        size_t rewrites = 0;
        for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1))
            rewrites += at + 1 < text.size() && text[at + 1] != '\n';
        if (!interrupted && rewrites >= 2) {
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(interrupted) << text;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    const size_t message = text.find("kavmux: stopped by a signal; the output was not written");
    ASSERT_NE(message, std::string::npos) << text;
    // The terminal turns the new line into CR LF.
    EXPECT_EQ(text.substr(message - 9, 9), "frames)\r\n") << text;
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

TEST(Kavinfo, WarnsAboutChunksNearAndOverTheLimit) {
    using namespace recwriter;
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> body(505000, 0x11);
    AppendKeyMarker(bytes, 1000000);
    AppendVideo(bytes, body.data(), 1000, 1000000);
    const size_t oversized = bytes.size();
    std::vector<uint8_t> header;
    AppendVideo(header, nullptr, 0, 1040000);
    header[8] = 0x40; // a length of 600000 bytes, with the frame itself lost
    header[9] = 0x27;
    header[10] = 0x09;
    bytes.insert(bytes.end(), header.begin(), header.end());
    AppendVideo(bytes, body.data(), 1000, 1080000);
    const size_t near = bytes.size();
    AppendVideo(bytes, body.data(), 505000, 1120000);
    AppendVideo(bytes, body.data(), 1000, 1160000);
    TempDir dir;
    const std::string path = dir.File("limits.kav");
    WriteFile(path, bytes);
    const std::string json = KavinfoJson(path);
    EXPECT_EQ(JsonInt(json, "oversized_chunks"), 1);
    EXPECT_EQ(JsonInt(json, "chunks_near_limit"), 1);
    EXPECT_NE(json.find("1 video chunks are larger than the player's limit of 512000 bytes (the "
                        "first at offset " +
                        std::to_string(oversized) + "): the player skips them"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("1 video chunks are within 10240 bytes of the player's limit of 512000 "
                        "bytes (the first at offset " +
                        std::to_string(near) + ")"),
              std::string::npos)
        << json;
}

TEST(Kavinfo, WarnsAboutPicturesLargerThanThePlayerDecodes) {
    TempDir dir;
    const std::string input = dir.File("large.mp4"), path = dir.File("large.kav");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i "
                         "testsrc2=size=4200x2400:rate=25:duration=0.12 -c:v libx264 "
                         "-preset ultrafast " +
                         ShellQuote(input)),
              0);
    std::string output;
    ASSERT_EQ(RunTool(Bin("kavmux") + " " + ShellQuote(input) + " " + ShellQuote(path), &output), 0)
        << output;
    const std::string json = KavinfoJson(path);
    EXPECT_EQ(JsonInt(json, "picture_width"), 4200);
    EXPECT_EQ(JsonInt(json, "picture_height"), 2400);
    EXPECT_EQ(JsonInt(json, "oversized_pictures"), 3);
    EXPECT_NE(json.find("3 frames have pictures of 4200x2400, larger than the 4096x2304 that the "
                        "player decodes (the first at offset 28): it does not show them"),
              std::string::npos)
        << json;
}

} // namespace

struct StreamKindCase {
    const char* name;
    const char* size;
    const char* rate;
    const char* x264;
    const char* pictureLine; // the text report's
    const char* profile;
    const char* level;
    const char* rateLine;
    bool bframes;
};

void PrintTo(const StreamKindCase& c, std::ostream* os) {
    *os << c.name;
}

class KavinfoStreamKind : public testing::TestWithParam<StreamKindCase> {};

TEST_P(KavinfoStreamKind, PictureProfileLevelRateAndBFramesInTextAndJson) {
    const StreamKindCase& c = GetParam();
    TempDir dir;
    const std::string mp4 = dir.File("in.mp4"), path = dir.File("out.kav");
    ASSERT_EQ(RunCommand(std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=") +
                         c.size + ":rate=" + c.rate + " -frames:v 20 -c:v libx264 " + c.x264 + " " +
                         ShellQuote(mp4)),
              0);
    std::string output;
    ASSERT_EQ(
        RunTool(Bin("kavmux") + " --no-audio " + ShellQuote(mp4) + " " + ShellQuote(path), &output),
        0)
        << output;
    std::string text;
    ASSERT_EQ(RunTool(Bin("kavinfo") + " " + ShellQuote(path), &text), 0) << text;
    EXPECT_NE(text.find(c.pictureLine), std::string::npos) << text;
    EXPECT_NE(text.find(c.rateLine), std::string::npos) << text;
    EXPECT_NE(text.find(c.bframes ? "B-frames         yes" : "B-frames         no"),
              std::string::npos)
        << text;
    const std::string json = KavinfoJson(path);
    const std::string width(c.size, std::strchr(c.size, 'x'));
    EXPECT_EQ(JsonInt(json, "picture_width"), std::stoll(width));
    EXPECT_EQ(JsonInt(json, "picture_height"), std::stoll(std::strchr(c.size, 'x') + 1));
    EXPECT_EQ(JsonMember(json, "profile"), c.profile) << json;
    EXPECT_EQ(JsonMember(json, "level"), c.level) << json;
    EXPECT_EQ(JsonMember(json, "b_frames"), c.bframes) << json;
    EXPECT_EQ(JsonMember(json, "frame_rate"), std::stod(c.rate)) << json;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, KavinfoStreamKind,
    testing::Values(
        StreamKindCase{"HD720BFrames", "1280x720", "30",
                       "-preset veryfast -profile:v high -bf 2 -level 3.1",
                       "picture          1280x720, High profile, level 3.1", "High", "3.1",
                       "frame rate       30.000 fps", true},
        StreamKindCase{"HD1080Baseline", "1920x1080", "25",
                       "-preset ultrafast -profile:v baseline -level 4",
                       "picture          1920x1080, Constrained Baseline profile, level 4",
                       "Constrained Baseline", "4", "frame rate       25.000 fps", false},
        StreamKindCase{"D1Main", "704x576", "12.5",
                       "-preset veryfast -profile:v main -bf 0 -level 3",
                       "picture          704x576, Main profile", "Main", "3", "12.500 fps", false}),
    [](const testing::TestParamInfo<StreamKindCase>& info) {
        return std::string(info.param.name);
    });

TEST(Kavmux, FramesTooLargeForThePlayerAreEncodedWithABitrateCapOrRefused) {
    TempDir dir;
    // Lossless 4096 x 2304 frames of about 650 KB.
    const std::string mkv = dir.File("big.mkv");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=4096x2304:rate=25 "
                         "-frames:v 3 -c:v libx264 -preset ultrafast -qp 0 " +
                         ShellQuote(mkv)),
              0);
    std::string output;
    const std::string capped = dir.File("capped.kav");
    ASSERT_EQ(RunTool(Bin("kavmux") + " --no-audio " + ShellQuote(mkv) + " " + ShellQuote(capped),
                      &output),
              0)
        << output;
    EXPECT_NE(output.find("encoded anew with a bitrate cap"), std::string::npos) << output;
    const std::string json = KavinfoJson(capped);
    EXPECT_EQ(JsonInt(json, "video0_chunks"), 3);
    EXPECT_LE(JsonInt(json, "largest_chunk_size"), 512000 - 10240);
    EXPECT_EQ(JsonInt(json, "picture_width"), 4096);

    // From a pipe the frames cannot be looked at first: kavmux stops at the
    // first one too large and leaves no recording.
    const std::string piped = dir.File("piped.kav");
    EXPECT_EQ(RunTool("cat " + ShellQuote(mkv) + " | " + Bin("kavmux") + " --no-audio /dev/stdin " +
                          ShellQuote(piped),
                      &output),
              1);
    EXPECT_NE(output.find("frame 0 is "), std::string::npos) << output;
    EXPECT_NE(output.find("512000"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(piped));
}
