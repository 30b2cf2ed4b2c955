// kavinfo: what the player's file index sees in a recording, and what a full
// pass of its chunk scanner would find.
#include "open_refusal.h"
#include "recording_census.h"

#include "stream/chunk_format.h"
#include "stream/file_player.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: kavinfo FILE [--json]\n"
    "Shows what the player's index sees in a recording (size, first chunk, first and\n"
    "last time stamp, length) and what a full scan finds: chunks per kind and stream,\n"
    "key-frame markers, bytes that belong to no chunk or marker, time stamps that go\n"
    "backward or jump by more than 8 s, the largest chunk.\n"
    "  --json   print one JSON object instead of the text report\n"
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

void PrintText(const char* path, const CFilePlayer& player, const CRecordingCensus& c) {
    std::printf("file             %s\n", path);
    std::printf("size             %d bytes\n", player.m_nFileSize);
    std::printf("first chunk      at offset %d\n", player.m_nFirstChunkPos);
    std::printf("first time       %lld us\n", (long long)player.m_llFirstTime);
    std::printf("last time        %lld us\n", (long long)player.m_llLastTime);
    std::printf("length           %s\n", Length(player.GetFileTime()).c_str());
    for (int s = 0; s < 2; ++s) {
        const CStreamCensus& v = c.m_Video[s];
        std::printf("video stream %d   %lld chunks, %lld bytes", s, (long long)v.m_nChunks,
                    (long long)v.m_nBytes);
        if (v.m_nChunks)
            std::printf(", times %lld to %lld us", (long long)v.m_llFirstTime,
                        (long long)v.m_llLastTime);
        std::printf("\n");
    }
    std::printf("audio            %lld chunks, %lld bytes", (long long)c.m_Audio.m_nChunks,
                (long long)c.m_Audio.m_nBytes);
    if (c.m_Audio.m_nChunks)
        std::printf(", bodies of %d to %d bytes", c.m_nAudioBodyMin, c.m_nAudioBodyMax);
    std::printf("\n");
    std::printf("key markers      %lld (stream 0: %lld)\n", (long long)c.m_nKeyMarkers,
                (long long)c.m_nKeyMarkers0);
    std::printf("unclaimed bytes  %lld\n", (long long)c.m_nUnclaimedBytes);
    std::printf("false tags       %lld\n", (long long)c.m_nFalseTags);
    if (c.m_nTruncatedBytes)
        std::printf("truncated end    the last chunk is cut off after %lld bytes\n",
                    (long long)c.m_nTruncatedBytes);
    std::printf("backward stamps  %lld", (long long)c.m_nBackwardSteps);
    if (c.m_nBackwardSteps)
        std::printf(", first at offset %lld", (long long)c.m_nFirstBackwardPos);
    std::printf("\njumps over 8 s   %lld", (long long)c.m_nJumps);
    if (c.m_nJumps)
        std::printf(", first at offset %lld", (long long)c.m_nFirstJumpPos);
    std::printf("\n");
    if (c.m_nLargestSize)
        std::printf("largest chunk    %d bytes at offset %lld (%s)\n", c.m_nLargestSize,
                    (long long)c.m_nLargestPos, KindName(c.m_nLargestKind));
}

void PrintJson(const char* path, const CFilePlayer& player, const CRecordingCensus& c) {
    std::printf("{\"file\": %s, \"size\": %d, \"first_chunk_offset\": %d, \"first_time\": %lld, "
                "\"last_time\": %lld, \"length_seconds\": %d, \"length\": %s",
                JsonString(path).c_str(), player.m_nFileSize, player.m_nFirstChunkPos,
                (long long)player.m_llFirstTime, (long long)player.m_llLastTime,
                player.GetFileTime(), JsonString(Length(player.GetFileTime())).c_str());
    for (int s = 0; s < 2; ++s) {
        const CStreamCensus& v = c.m_Video[s];
        std::printf(", \"video%d_chunks\": %lld, \"video%d_bytes\": %lld, \"video%d_first_time\": "
                    "%lld, \"video%d_last_time\": %lld",
                    s, (long long)v.m_nChunks, s, (long long)v.m_nBytes, s,
                    (long long)v.m_llFirstTime, s, (long long)v.m_llLastTime);
    }
    std::printf(", \"audio_chunks\": %lld, \"audio_bytes\": %lld, \"audio_body_min\": %d, "
                "\"audio_body_max\": %d, \"key_markers\": %lld, \"key_markers_stream0\": %lld, "
                "\"unclaimed_bytes\": %lld, \"false_tags\": %lld, \"truncated_bytes\": %lld, "
                "\"backward_stamps\": %lld, \"first_backward_offset\": %lld, \"jumps\": %lld, "
                "\"first_jump_offset\": %lld, \"largest_chunk_size\": %d, "
                "\"largest_chunk_offset\": %lld, \"largest_chunk_kind\": \"%s\"}\n",
                (long long)c.m_Audio.m_nChunks, (long long)c.m_Audio.m_nBytes, c.m_nAudioBodyMin,
                c.m_nAudioBodyMax, (long long)c.m_nKeyMarkers, (long long)c.m_nKeyMarkers0,
                (long long)c.m_nUnclaimedBytes, (long long)c.m_nFalseTags,
                (long long)c.m_nTruncatedBytes, (long long)c.m_nBackwardSteps,
                (long long)c.m_nFirstBackwardPos, (long long)c.m_nJumps,
                (long long)c.m_nFirstJumpPos, c.m_nLargestSize, (long long)c.m_nLargestPos,
                KindName(c.m_nLargestKind));
}

} // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--json") {
            json = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "kavinfo: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else if (path) {
            std::fprintf(stderr, "kavinfo: only one FILE may be named\n%s", kUsage);
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path) {
        std::fprintf(stderr, "kavinfo: no FILE named\n%s", kUsage);
        return 2;
    }

    CFilePlayer player;
    const std::string refusal = OpenOrSayWhy(path, player);
    if (!refusal.empty()) {
        std::fprintf(stderr, "kavinfo: %s %s\n", path, refusal.c_str());
        return 1;
    }

    CRecordingCensus census;
    if (!census.Scan(player.m_pFile)) {
        std::fprintf(stderr, "kavinfo: %s: read error: %s\n", path, std::strerror(errno));
        return 1;
    }
    if (json)
        PrintJson(path, player, census);
    else
        PrintText(path, player, census);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kavinfo: cannot write the report: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
