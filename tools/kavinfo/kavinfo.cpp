// kavinfo: what the player's file index sees in a recording, and what a full
// pass of its chunk scanner would find.
#include "command_line.h"
#include "open_refusal.h"
#include "picture_sizes.h"
#include "recording_census.h"
#include "wall_time.h"

#include "base/picture_limit.h"
#include "stream/chunk_format.h"
#include "stream/recording_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: kavinfo FILE [--json]\n"
    "Shows what the player's index sees in a recording (size, first chunk, first and\n"
    "last time stamp, length) and what a full scan finds: chunks per kind and stream,\n"
    "key-frame markers, bytes that belong to no chunk or marker, time stamps that go\n"
    "backward or jump by more than 8 s, the largest chunk, the picture size. Then a\n"
    "warning for each thing the player will show badly.\n"
    "  --json     print one JSON object instead of the text report; when the player\n"
    "             would not open the file, an object with an \"error\" member\n"
    "  --version  show the version\n"
    "  --         ends the options: a FILE after it may start with -\n"
    "Exit status: 0 when the player opens the file, 1 when it would not (the reason\n"
    "is printed on standard error), 2 for a bad command line.\n";

std::string Length(int seconds) {
    const long long s = seconds < 0 ? -(long long)seconds : seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", seconds < 0 ? "-" : "", s / 3600,
                  s / 60 % 60, s % 60);
    return text;
}

const char* KindName(int kind) {
    switch (kind) {
    case TAG_VIDEO0:
        return "video0";
    case TAG_VIDEO1:
        return "video1";
    case TAG_AUDIO:
        return "audio";
    default:
        return "none";
    }
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The census of the whole file with the picture sizes of its frames.
class CReportPass : public CRecordingCensus {
public:
    bool OnChunk(const uint8_t* pChunk, int nSize, int64_t llPos) override {
        if (IsVideoTag(pChunk))
            m_Pictures.Take(pChunk + kVideoHeaderSize, nSize - kVideoHeaderSize, llPos);
        return CRecordingCensus::OnChunk(pChunk, nSize, llPos);
    }

    const CPictureSizes& Pictures() const { return m_Pictures; }

private:
    CPictureSizes m_Pictures{kMaxPictureWidth, kMaxPictureHeight};
};

// What the player will show badly, one sentence each: how many, what, where
// the first is, and what the player does with them.
std::vector<std::string> Warnings(const CReportPass& pass) {
    const SRecordingCounts& c = pass.Counts();
    std::vector<std::string> warnings;
    auto warn = [&](int64_t count, const std::string& what, int64_t first, const char* effect) {
        if (count)
            warnings.push_back(std::to_string(count) + " " + what + " (the first at offset " +
                               std::to_string(first) + "): " + effect);
    };
    warn(c.nBackwardSteps, "video time stamps go backward in file order", c.nFirstBackwardPos,
         "the player paces pictures by their stamps in file order and holds the picture before "
         "each of them for a whole second");
    warn(c.nJumps, "video time stamps jump forward by more than 8 s", c.nFirstJumpPos,
         "the player holds the picture before each jump for a second, not for the gap, while the "
         "length and the played time count the gaps");
    const std::string limit = "the player's limit of " + std::to_string(kMaxVideoChunk) + " bytes";
    warn(c.nOversized, "video chunks are larger than " + limit, c.nFirstOversizedPos,
         "the player skips them");
    warn(c.nNearLimit,
         "video chunks are within " + std::to_string(kReadBlockSize) + " bytes of " + limit,
         c.nFirstNearLimitPos, "depending on where its reads fall, the player may lose them");
    const CPictureSizes& p = pass.Pictures();
    warn(p.OverLimit(),
         "frames have pictures of " + std::to_string(p.LargestWidth()) + "x" +
             std::to_string(p.LargestHeight()) + ", larger than the " +
             std::to_string(p.MaxWidth()) + "x" + std::to_string(p.MaxHeight()) +
             " that the player decodes",
         p.FirstOverPos(), "it does not show them");
    if (c.video[0].nChunks)
        warn(c.video[1].nChunks, "video chunks are of stream 1", c.video[1].llFirstPos,
             "the player decodes them among those of stream 0");
    return warnings;
}

void PrintText(const char* path, const CRecordingFile& recording, const CReportPass& pass) {
    const SRecordingCounts& c = pass.Counts();
    std::printf("file             %s\n", path);
    std::printf("size             %d bytes\n", recording.Size());
    std::printf("first chunk      at offset %d\n", recording.FirstChunkPos());
    std::printf("first time       %lld us (%s)\n", (long long)recording.FirstTime(),
                WallTimeText(recording.FirstTime()).c_str());
    std::printf("last time        %lld us (%s)\n", (long long)recording.LastTime(),
                WallTimeText(recording.LastTime()).c_str());
    std::printf("length           %s\n", Length(recording.LengthSeconds()).c_str());
    for (int s = 0; s < 2; ++s) {
        const SStreamCounts& v = c.video[s];
        std::printf("video stream %d   %lld chunks, %lld bytes", s, (long long)v.nChunks,
                    (long long)v.nBytes);
        if (v.nChunks)
            std::printf(", times %lld to %lld us", (long long)v.llFirstTime,
                        (long long)v.llLastTime);
        std::printf("\n");
    }
    std::printf("audio            %lld chunks, %lld bytes", (long long)c.audio.nChunks,
                (long long)c.audio.nBytes);
    if (c.audio.nChunks)
        std::printf(", bodies of %d to %d bytes", c.nAudioBodyMin, c.nAudioBodyMax);
    std::printf("\n");
    std::printf("key markers      %lld (stream 0: %lld)\n", (long long)c.nKeyMarkers,
                (long long)c.nKeyMarkers0);
    std::printf("unclaimed bytes  %lld\n", (long long)c.nUnclaimedBytes);
    std::printf("false tags       %lld\n", (long long)c.nFalseTags);
    if (c.nTruncatedBytes)
        std::printf("truncated end    the last chunk is cut off after %lld bytes\n",
                    (long long)c.nTruncatedBytes);
    std::printf("backward stamps  %lld", (long long)c.nBackwardSteps);
    if (c.nBackwardSteps)
        std::printf(", first at offset %lld", (long long)c.nFirstBackwardPos);
    std::printf("\njumps over 8 s   %lld", (long long)c.nJumps);
    if (c.nJumps)
        std::printf(", first at offset %lld", (long long)c.nFirstJumpPos);
    std::printf("\n");
    if (c.nLargestSize)
        std::printf("largest chunk    %d bytes at offset %lld (%s)\n", c.nLargestSize,
                    (long long)c.nLargestPos, KindName(c.nLargestKind));
    std::fputs(pass.Profile().TextLines().c_str(), stdout);
    for (const std::string& warning : Warnings(pass))
        std::printf("warning: %s\n", warning.c_str());
}

void PrintJson(const char* path, const CRecordingFile& recording, const CReportPass& pass) {
    const SRecordingCounts& c = pass.Counts();
    std::printf("{\"file\": %s, \"size\": %d, \"first_chunk_offset\": %d, \"first_time\": %lld, "
                "\"last_time\": %lld, \"length_seconds\": %d, \"length\": %s",
                JsonString(path).c_str(), recording.Size(), recording.FirstChunkPos(),
                (long long)recording.FirstTime(), (long long)recording.LastTime(),
                recording.LengthSeconds(), JsonString(Length(recording.LengthSeconds())).c_str());
    for (int s = 0; s < 2; ++s) {
        const SStreamCounts& v = c.video[s];
        std::printf(", \"video%d_chunks\": %lld, \"video%d_bytes\": %lld, \"video%d_first_time\": "
                    "%lld, \"video%d_last_time\": %lld",
                    s, (long long)v.nChunks, s, (long long)v.nBytes, s, (long long)v.llFirstTime, s,
                    (long long)v.llLastTime);
    }
    std::printf("%s, \"oversized_pictures\": %lld", pass.Profile().JsonMembers().c_str(),
                (long long)pass.Pictures().OverLimit());
    std::printf(", \"audio_chunks\": %lld, \"audio_bytes\": %lld, \"audio_body_min\": %d, "
                "\"audio_body_max\": %d, \"key_markers\": %lld, \"key_markers_stream0\": %lld, "
                "\"unclaimed_bytes\": %lld, \"false_tags\": %lld, \"oversized_chunks\": %lld, "
                "\"chunks_near_limit\": %lld, \"truncated_bytes\": %lld, "
                "\"backward_stamps\": %lld, \"first_backward_offset\": %lld, \"jumps\": %lld, "
                "\"first_jump_offset\": %lld, \"largest_chunk_size\": %d, "
                "\"largest_chunk_offset\": %lld, \"largest_chunk_kind\": \"%s\", \"warnings\": [",
                (long long)c.audio.nChunks, (long long)c.audio.nBytes, c.nAudioBodyMin,
                c.nAudioBodyMax, (long long)c.nKeyMarkers, (long long)c.nKeyMarkers0,
                (long long)c.nUnclaimedBytes, (long long)c.nFalseTags, (long long)c.nOversized,
                (long long)c.nNearLimit, (long long)c.nTruncatedBytes, (long long)c.nBackwardSteps,
                (long long)c.nFirstBackwardPos, (long long)c.nJumps, (long long)c.nFirstJumpPos,
                c.nLargestSize, (long long)c.nLargestPos, KindName(c.nLargestKind));
    const char* separator = "";
    for (const std::string& warning : Warnings(pass)) {
        std::printf("%s%s", separator, JsonString(warning).c_str());
        separator = ", ";
    }
    std::printf("]}\n");
}

// The player would not open the file: the reason on standard error, and with
// --json an object that says so on standard output.
int Refuse(const char* path, const std::string& refusal, bool json) {
    std::fprintf(stderr, "kavinfo: %s %s\n", path, refusal.c_str());
    if (json)
        std::printf("{\"file\": %s, \"error\": %s}\n", JsonString(path).c_str(),
                    JsonString(std::string(path) + " " + refusal).c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    bool json = false;
    const SCommandLine line = {"kavinfo", kUsage, {{0, "json", 0, OptionValue::None, ""}}};
    std::vector<std::string> files;
    const int status = ParseCommandLine(
        argc, argv, line,
        [&json](int, const SOptionArg&) {
            json = true;
            return true;
        },
        &files);
    if (status >= 0)
        return status;
    if (files.size() != 1)
        return BadCommandLine("kavinfo",
                              files.empty() ? "no FILE named" : "only one FILE may be named");
    const char* path = files[0].c_str();

    CRecordingFile recording;
    const std::string refusal = OpenOrSayWhy(path, recording);
    if (!refusal.empty())
        return Refuse(path, refusal, json);
    CReportPass census;
    if (!census.Scan(recording.File()))
        return Refuse(path, std::string("cannot be read: ") + std::strerror(errno), json);
    if (json)
        PrintJson(path, recording, census);
    else
        PrintText(path, recording, census);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kavinfo: cannot write the report: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
