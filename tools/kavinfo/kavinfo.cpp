// kavinfo: what the player's file index sees in a recording, and what a full
// pass of its chunk scanner would find.
#include "catalog_report.h"
#include "clock_time.h"
#include "command_line.h"
#include "json_output.h"
#include "open_refusal.h"
#include "picture_sizes.h"
#include "recording_census.h"
#include "wall_time.h"

#include "base/picture_limit.h"
#include "base/stamp_math.h"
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
    "       kavinfo --catalog FOLDER [--json]\n"
    "       kavinfo --activity FILE|FOLDER [--plot PNG]\n"
    "Shows what the player's index sees in a recording (size, first chunk, first and\n"
    "last time stamp, the span from the first to the last and the duration, the span\n"
    "and one frame) and what a full scan finds: chunks per kind and stream,\n"
    "key-frame markers, bytes that belong to no chunk or marker, time stamps that go\n"
    "backward or jump by more than 8 s, the largest chunk, the picture size. Then a\n"
    "warning for each thing the player will show badly.\n"
    "  --json     print one JSON object instead of the text report; when the player\n"
    "             would not open the file, an object with an \"error\" member; a\n"
    "             name that is not UTF-8 comes with its bytes in \"file_hex\"\n"
    "  --catalog  list the channels of the recordings in FOLDER and the folders\n"
    "             below it (found by their content): recordings, first and last\n"
    "             time, hours recorded and the gaps of more than 3 s between them;\n"
    "             the catalog is kept in $XDG_CACHE_HOME/kavplay/catalog.db and\n"
    "             brought up to date, so a second look reads only what changed\n"
    "  --activity print, as JSON, each minute's activity of each channel: video\n"
    "             bytes against the channel's usual bytes per second (about 1 for a\n"
    "             still scene, more for movement; null where nothing was recorded)\n"
    "  --plot PNG with --activity, also draw it as a PNG strip: a row per channel,\n"
    "             a pixel per minute, brighter for more movement, dark red for none\n"
    "  --version  show the version\n"
    "  --         ends the options: a FILE after it may start with -\n"
    "Exit status: 0 when the player opens the file (or the folder was read), 1 when\n"
    "it would not (the reason is printed on standard error), 2 for a bad command\n"
    "line.\n";

// The stamps' span as the index finds it (last minus first), and what a
// player plays: the span and one frame interval; -1 when the frames give no
// interval.
int64_t Span(const CRecordingFile& recording) {
    return StampDiff(recording.LastTime(), recording.FirstTime());
}

int64_t Duration(const CRecordingFile& recording, const CStreamProfile& profile) {
    const int64_t span = Span(recording);
    if (profile.FrameInterval() <= 0 || span < 0)
        return -1;
    return StampAdd(span, profile.FrameInterval());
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
         "the player waits a second at each of them");
    warn(c.nJumps, "video time stamps jump forward by more than 8 s", c.nFirstJumpPos,
         "the player waits a second at each (as at any gap over 1.5 s), not for the gap, while "
         "the length and the played time count the gaps");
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
    std::printf("size             %lld bytes\n", (long long)recording.Size());
    std::printf("first chunk      at offset %lld\n", (long long)recording.FirstChunkPos());
    std::printf("first time       %lld us (%s)\n", (long long)recording.FirstTime(),
                WallTimeText(recording.FirstTime()).c_str());
    std::printf("last time        %lld us (%s)\n", (long long)recording.LastTime(),
                WallTimeText(recording.LastTime()).c_str());
    std::printf("span             %s (last time - first time; the player counts %d s)\n",
                FormatClockTime(Span(recording)).c_str(), recording.LengthSeconds());
    const int64_t duration = Duration(recording, pass.Profile());
    if (duration >= 0)
        std::printf("duration         %s (the span and one frame interval of %.3f ms, as played)\n",
                    FormatClockTime(duration).c_str(),
                    double(pass.Profile().FrameInterval()) / 1000);
    else
        std::printf("duration         unknown (no frame interval, or no last time)\n");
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
    if (c.nReorderedSteps)
        std::printf("\nreordered stamps %lld, first at offset %lld (presentation times of "
                    "B-frames, shown in their order)",
                    (long long)c.nReorderedSteps, (long long)c.nFirstReorderedPos);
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

void PrintReport(const char* path, const CRecordingFile& recording, const CReportPass& pass) {
    const SRecordingCounts& c = pass.Counts();
    JsonObject o;
    PutFileName(&o, path);
    o["size"] = recording.Size();
    o["first_chunk_offset"] = recording.FirstChunkPos();
    o["first_time"] = recording.FirstTime();
    o["last_time"] = recording.LastTime();
    o["length_seconds"] = recording.LengthSeconds();
    o["span_us"] = Span(recording);
    o["span"] = FormatClockTime(Span(recording));
    const int64_t duration = Duration(recording, pass.Profile());
    o["duration_us"] = duration >= 0 ? JsonObject(duration) : JsonObject();
    o["duration"] = duration >= 0 ? JsonObject(FormatClockTime(duration)) : JsonObject();
    for (int s = 0; s < 2; ++s) {
        const SStreamCounts& v = c.video[s];
        const std::string video = "video" + std::to_string(s);
        o[video + "_chunks"] = v.nChunks;
        o[video + "_bytes"] = v.nBytes;
        o[video + "_first_time"] = v.llFirstTime;
        o[video + "_last_time"] = v.llLastTime;
    }
    pass.Profile().PutJson(&o);
    o["oversized_pictures"] = pass.Pictures().OverLimit();
    o["audio_chunks"] = c.audio.nChunks;
    o["audio_bytes"] = c.audio.nBytes;
    o["audio_body_min"] = c.nAudioBodyMin;
    o["audio_body_max"] = c.nAudioBodyMax;
    o["key_markers"] = c.nKeyMarkers;
    o["key_markers_stream0"] = c.nKeyMarkers0;
    o["unclaimed_bytes"] = c.nUnclaimedBytes;
    o["false_tags"] = c.nFalseTags;
    o["oversized_chunks"] = c.nOversized;
    o["chunks_near_limit"] = c.nNearLimit;
    o["truncated_bytes"] = c.nTruncatedBytes;
    o["backward_stamps"] = c.nBackwardSteps;
    o["first_backward_offset"] = c.nFirstBackwardPos;
    o["reordered_stamps"] = c.nReorderedSteps;
    o["first_reordered_offset"] = c.nFirstReorderedPos;
    o["jumps"] = c.nJumps;
    o["first_jump_offset"] = c.nFirstJumpPos;
    o["largest_chunk_size"] = c.nLargestSize;
    o["largest_chunk_offset"] = c.nLargestPos;
    o["largest_chunk_kind"] = KindName(c.nLargestKind);
    o["warnings"] = Warnings(pass);
    PrintJson(o);
}

// The player would not open the file: the reason on standard error, and with
// --json an object that says so on standard output.
int Refuse(const char* path, const std::string& refusal, bool json) {
    std::fprintf(stderr, "kavinfo: %s %s\n", path, refusal.c_str());
    if (json) {
        JsonObject o;
        PutFileName(&o, path);
        o["error"] = std::string(path) + " " + refusal;
        PrintJson(o);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    enum { kJson, kCatalog, kActivity, kPlot };
    bool json = false, catalog = false, activity = false;
    std::string plot;
    const SCommandLine line = {"kavinfo",
                               kUsage,
                               {{kJson, "json", 0, OptionValue::None, ""},
                                {kCatalog, "catalog", 0, OptionValue::None, ""},
                                {kActivity, "activity", 0, OptionValue::None, ""},
                                {kPlot, "plot", 0, OptionValue::Text, "a PNG file to write"}}};
    std::vector<std::string> files;
    const int status = ParseCommandLine(
        argc, argv, line,
        [&](int id, const SOptionArg& arg) {
            json |= id == kJson;
            catalog |= id == kCatalog;
            activity |= id == kActivity;
            if (id == kPlot)
                plot = arg.text;
            return id != kPlot || !arg.text.empty();
        },
        &files);
    if (status >= 0)
        return status;
    if (files.size() != 1)
        return BadCommandLine("kavinfo",
                              files.empty() ? "no FILE named" : "only one FILE may be named");
    if (catalog && activity)
        return BadCommandLine("kavinfo", "--catalog and --activity are two reports: name one");
    if (!plot.empty() && !activity)
        return BadCommandLine("kavinfo", "--plot draws the --activity report");
    if (catalog)
        return ReportCatalog(files[0], json);
    if (activity)
        return ReportActivity(files[0], plot);
    const char* path = files[0].c_str();

    CRecordingFile recording;
    const std::string refusal = OpenOrSayWhy(path, recording);
    if (!refusal.empty())
        return Refuse(path, refusal, json);
    CReportPass census;
    if (!census.Scan(recording.File())) {
        const int err = errno;
        return Refuse(path, CannotBeRead(err), json);
    }
    if (json)
        PrintReport(path, recording, census);
    else
        PrintText(path, recording, census);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kavinfo: cannot write the report: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
