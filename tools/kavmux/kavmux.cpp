// kavmux: makes a recording from any media file FFmpeg reads, or from a
// generated test pattern with a tone.
#include "media_muxer.h"
#include "recording_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr const char* kUsage =
    "usage: kavmux [options] INPUT OUTPUT\n"
    "       kavmux [options] --test-pattern SECONDS OUTPUT\n"
    "Makes a recording: H.264 video is copied frame by frame, other video is encoded\n"
    "with libx264 at no more than 4096 x 2304 (so is H.264 whose frames are too large\n"
    "for the player: then with a bitrate cap); sound becomes 8 kHz mono G.711 A-law in\n"
    "20 ms chunks. Every chunk carries its time in microseconds; a key-frame marker\n"
    "stands before every key frame.\n"
    "  --no-audio            leave the sound out\n"
    "  --size WxH            picture size (even numbers, at most 4096x2304)\n"
    "  --keyint N            a key frame every N frames (default: one a second)\n"
    "  --bframes N           libx264 B-frames, 0 to 16 (default 0)\n"
    "  --profile P           baseline, main or high\n"
    "      --size, --keyint, --bframes and --profile make H.264 input encoded anew.\n"
    "  --time-offset US      add US microseconds to every time stamp\n"
    "  --stream N            write video stream N, 0 (default) or 1\n"
    "  --test-pattern S      no INPUT: S seconds of a test pattern with a 1 kHz tone\n"
    "  --rate FPS            frame rate of the test pattern (default 25)\n"
    "  --help                show this text\n"
    "The recording is written under a temporary name in OUTPUT's folder and takes\n"
    "OUTPUT's name only when it is complete.\n";

int BadUsage(const std::string& message) {
    std::fprintf(stderr, "kavmux: %s\n(kavmux --help shows the options)\n", message.c_str());
    return 2;
}

bool ParseInt(const std::string& text, long long low, long long high, long long* pValue) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end || value < low || value > high)
        return false;
    *pValue = value;
    return true;
}

bool ParseNumber(const std::string& text, double low, double high, double* pValue) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno || *end || !(value >= low && value <= high))
        return false;
    *pValue = value;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    SMuxOptions options;
    std::string paths[2];
    int nPaths = 0;
    bool pattern = false;
    bool rateGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        const bool isOption = arg.size() > 2 && arg.compare(0, 2, "--") == 0;
        if (isOption && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inlineValue = true;
        }
        // The option's value: after '=' or the next argument.
        auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        long long n = 0;
        if (inlineValue && (arg == "--help" || arg == "--no-audio"))
            return BadUsage(arg + " takes no value");
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--no-audio") {
            options.bNoAudio = true;
        } else if (arg == "--size") {
            int w = 0, h = 0, used = 0;
            if (!takeValue() || std::sscanf(value.c_str(), "%dx%d%n", &w, &h, &used) != 2 ||
                used != int(value.size()) || w < 16 || h < 16 || w > 4096 || h > 2304 || w % 2 ||
                h % 2)
                return BadUsage("--size needs WxH in even numbers from 16x16 to 4096x2304, not '" +
                                value + "'");
            options.nWidth = w;
            options.nHeight = h;
            options.bReencode = true;
        } else if (arg == "--keyint") {
            if (!takeValue() || !ParseInt(value, 1, 10000, &n))
                return BadUsage("--keyint needs a number of frames from 1 to 10000");
            options.nKeyint = int(n);
            options.bReencode = true;
        } else if (arg == "--bframes") {
            if (!takeValue() || !ParseInt(value, 0, 16, &n))
                return BadUsage("--bframes needs a number from 0 to 16");
            options.nBFrames = int(n);
            options.bReencode = true;
        } else if (arg == "--profile") {
            if (!takeValue() || (value != "baseline" && value != "main" && value != "high"))
                return BadUsage("--profile needs baseline, main or high");
            options.profile = value;
            options.bReencode = true;
        } else if (arg == "--time-offset") {
            if (!takeValue() || !ParseInt(value, -(1LL << 62), 1LL << 62, &n))
                return BadUsage("--time-offset needs a whole number of microseconds");
            options.llTimeOffset = n;
        } else if (arg == "--stream") {
            if (!takeValue() || !ParseInt(value, 0, 1, &n))
                return BadUsage("--stream needs 0 or 1");
            options.nStream = int(n);
        } else if (arg == "--test-pattern") {
            if (!takeValue() || !ParseNumber(value, 0.04, 86400, &options.dPatternSeconds))
                return BadUsage("--test-pattern needs a length in seconds from 0.04 to 86400");
            pattern = true;
        } else if (arg == "--rate") {
            if (!takeValue() || !ParseNumber(value, 1, 120, &options.dPatternRate))
                return BadUsage("--rate needs frames per second from 1 to 120");
            rateGiven = true;
        } else if (isOption || (arg.size() > 1 && arg[0] == '-')) {
            return BadUsage("unknown option " + arg);
        } else if (nPaths < 2) {
            paths[nPaths++] = arg;
        } else {
            return BadUsage("too many file names");
        }
    }
    if (options.profile == "baseline" && options.nBFrames > 0)
        return BadUsage("the baseline profile has no B-frames");
    if (rateGiven && !pattern)
        return BadUsage("--rate is for --test-pattern only");
    if (nPaths != (pattern ? 1 : 2))
        return BadUsage(pattern ? "--test-pattern takes OUTPUT only" : "INPUT and OUTPUT needed");
    const std::string output = paths[nPaths - 1];
    if (!pattern) {
        options.input = paths[0];
        struct stat st;
        if (stat(options.input.c_str(), &st) != 0) {
            std::fprintf(stderr, "kavmux: cannot read %s: %s\n", options.input.c_str(),
                         std::strerror(errno));
            return 1;
        }
        if (S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "kavmux: %s is a folder, not a media file\n",
                         options.input.c_str());
            return 1;
        }
    }
    options.bProgress = isatty(STDERR_FILENO);
    // Our own messages say what went wrong; FFmpeg's would only repeat it.
    av_log_set_level(AV_LOG_QUIET);

    InstallCleanupOnSignal();
    CRecordingOutput recording(output);
    std::string error;
    if (!recording.Open() || !MuxRecording(options, recording, &error) || !recording.Commit()) {
        if (error.empty())
            error = recording.Error();
        std::fprintf(stderr, "kavmux: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
