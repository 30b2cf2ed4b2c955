// kavmux: makes a recording from any media file FFmpeg reads, or from a
// generated test pattern with a tone.
#include "command_line.h"
#include "input_source.h"
#include "media_muxer.h"
#include "progress_line.h"
#include "recording_copy.h"
#include "recording_output.h"
#include "temp_output.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
}

namespace {

constexpr const char* kUsage =
    "usage: kavmux [options] INPUT OUTPUT\n"
    "       kavmux [options] --test-pattern SECONDS OUTPUT\n"
    "Makes a recording: H.264 video is copied frame by frame, other video is encoded\n"
    "with libx264 at no more than 4096 x 2304 (so is H.264 whose frames are too large\n"
    "for the player: then with a bitrate cap); sound becomes 8 kHz mono G.711 A-law in\n"
    "20 ms chunks. A recording as INPUT is read as the player reads it and written\n"
    "anew, its frames and sound as they are. Every frame carries its time stamp:\n"
    "microseconds of wall time since 1970, rising in file order (decode order); a\n"
    "key-frame marker stands before every key frame. INPUT or OUTPUT \"-\" is\n"
    "standard input or output.\n"
    "  -y, --force           replace OUTPUT if it exists (never the INPUT itself)\n"
    "  --no-audio            leave the sound out\n"
    "  --audio N             take sound track N, counted from 0 (default: the first)\n"
    "  --size WxH            picture size (even numbers, at most 4096x2304)\n"
    "  --keyint N            a key frame every N frames (default: one a second)\n"
    "  --bframes N           libx264 B-frames, 0 to 16 (default 0)\n"
    "  --profile P           baseline, main or high\n"
    "      --size, --keyint, --bframes and --profile make H.264 input encoded anew.\n"
    "  --start-time T        the wall time of the first frame: a date and time such as\n"
    "                        \"2026-12-24 08:00:00\" (local time; add Z for UTC), \"now\",\n"
    "                        or @SECONDS since 1970 UTC (default: the input's creation\n"
    "                        time or first time stamp, else the time of the run)\n"
    "  --time-offset US      add US microseconds to every time stamp\n"
    "  --from S, --to S      copy a recording from its first key frame S seconds in\n"
    "                        on, up to the frame S seconds in\n"
    "  --stream N            write video stream N, 0 (default) or 1; the player opens\n"
    "                        only recordings with stream 0, so a stream-1 recording is\n"
    "                        for joining with another one, not for playing on its own\n"
    "  --test-pattern S      no INPUT: S seconds of a test pattern with a 1 kHz tone\n"
    "  --rate FPS            frame rate of the test pattern (default 25)\n"
    "  --help, --version     show this text or the version\n"
    "The recording is written under a temporary name in OUTPUT's folder and takes\n"
    "OUTPUT's name only when it is complete. Exit status: 0 done, 1 failed, 2 bad\n"
    "command line or an OUTPUT that would replace a file.\n";

int BadUsage(const std::string& message) {
    return BadCommandLine("kavmux", message);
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

// --start-time: a date and time as FFmpeg reads them ("now", local time, or
// UTC with Z) or @SECONDS since 1970 UTC.
bool ParseStartTime(const std::string& text, int64_t* pMicros) {
    if (text.size() > 1 && text[0] == '@') {
        double seconds = 0;
        if (!ParseNumber(text.substr(1), 0, 1e11, &seconds))
            return false;
        *pMicros = int64_t(std::llround(seconds * 1e6));
        return true;
    }
    int64_t micros = 0;
    if (text.empty() || av_parse_time(&micros, text.c_str(), 0) != 0)
        return false;
    *pMicros = micros;
    return true;
}

// The file an INPUT or OUTPUT names, "-" being standard input or output.
bool StatPath(const std::string& path, int fdForDash, struct stat* pStat) {
    return path == "-" ? fstat(fdForDash, pStat) == 0 : stat(path.c_str(), pStat) == 0;
}

// Refuses an OUTPUT that is the INPUT (the same file through any name or
// link) and, without --force, an OUTPUT that exists: 0 when it may be
// written, else the exit status after saying why.
int CheckOutput(const std::string& input, const std::string& output, bool bForce) {
    struct stat out {};
    const bool bFound = StatPath(output, STDOUT_FILENO, &out);
    struct stat in {};
    if (bFound && !input.empty() && StatPath(input, STDIN_FILENO, &in) && S_ISREG(in.st_mode) &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        std::fprintf(stderr, "kavmux: %s is the input file %s; kavmux never replaces its input\n",
                     output == "-" ? "standard output" : output.c_str(),
                     input == "-" ? "(standard input)" : input.c_str());
        return 2;
    }
    // A link to nothing takes the name all the same.
    const bool bTaken = bFound ? S_ISREG(out.st_mode) : NameTaken(output);
    if (output != "-" && bTaken && !bForce) {
        std::fprintf(stderr, "kavmux: %s exists; --force (-y) replaces it\n", output.c_str());
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    SMuxOptions options;
    std::string paths[2];
    int nPaths = 0;
    bool pattern = false;
    bool rateGiven = false;
    bool force = false;
    bool audioGiven = false;
    bool cutGiven = false;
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
        if (inlineValue &&
            (arg == "--help" || arg == "--no-audio" || arg == "--force" || arg == "--version"))
            return BadUsage(arg + " takes no value");
        if (AnswerHelpOrVersion(arg, "kavmux", kUsage))
            return 0;
        if (arg == "--force" || arg == "-y") {
            force = true;
        } else if (arg == "--no-audio") {
            options.bNoAudio = true;
        } else if (arg == "--audio") {
            if (!takeValue() || !ParseInt(value, 0, 1000, &n))
                return BadUsage("--audio needs a sound track number from 0");
            options.nAudioTrack = int(n);
            audioGiven = true;
        } else if (arg == "--from" || arg == "--to") {
            double seconds = 0;
            if (!takeValue() || !ParseNumber(value, 0, 1e9, &seconds))
                return BadUsage(arg + " needs a time in seconds from the recording's start");
            (arg == "--from" ? options.llCutStart : options.llCutEnd) = std::llround(seconds * 1e6);
            options.bCutEnd = options.bCutEnd || arg == "--to";
            cutGiven = true;
        } else if (arg == "--start-time") {
            if (!takeValue() || !ParseStartTime(value, &options.llStartTime))
                return BadUsage("--start-time needs a date and time such as \"2026-12-24 "
                                "08:00:00\", \"now\" or @SECONDS, not '" +
                                value + "'");
            options.bStartTime = true;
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
    if (audioGiven && options.bNoAudio)
        return BadUsage("--audio and --no-audio contradict each other");
    if (nPaths != (pattern ? 1 : 2))
        return BadUsage(pattern ? "--test-pattern takes OUTPUT only" : "INPUT and OUTPUT needed");
    const std::string output = paths[nPaths - 1];
    if (!pattern && paths[0] == "-" && isatty(STDIN_FILENO))
        return BadUsage("standard input is a terminal; name an INPUT file or pipe one in");
    if (output == "-" && isatty(STDOUT_FILENO))
        return BadUsage("standard output is a terminal; name an OUTPUT file or redirect it");
    if (!pattern)
        options.input = paths[0];
    if (const int status = CheckOutput(options.input, output, force))
        return status;
    if (!pattern && options.input != "-") {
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

    CInputSource source;
    std::string error;
    if (!pattern && !source.Open(options.input, &error)) {
        std::fprintf(stderr, "kavmux: %s\n", error.c_str());
        return 1;
    }
    options.bStreamedInput = !pattern && source.IsStreamed();
    const bool recordingInput = !pattern && source.IsRecording();
    if (recordingInput && options.bReencode)
        return BadUsage("a recording is copied as it is: --size, --keyint, --bframes and "
                        "--profile need another media file");
    if (cutGiven && !recordingInput)
        return BadUsage("--from and --to cut a recording; cut other media with ffmpeg first");
    if (options.bCutEnd && options.llCutEnd < options.llCutStart)
        return BadUsage("--to lies before --from");
    if (recordingInput && options.nAudioTrack > 0)
        return BadUsage("a recording has one sound track: --audio " +
                        std::to_string(options.nAudioTrack) + " names none");

    InstallCleanupOnSignal("kavmux: stopped by a signal; the output was not written\n",
                           EndProgressLine);
    CRecordingOutput recording(output, force);
    const bool made = recording.Open() &&
                      (recordingInput ? CopyRecording(source, options, recording, &error)
                                      : MuxRecording(options, &source, recording, &error)) &&
                      recording.Commit();
    if (!made) {
        if (error.empty())
            error = recording.Error();
        EndProgressLine();
        std::fprintf(stderr, "kavmux: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
