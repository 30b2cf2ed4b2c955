// kavmux: makes a recording from any media file FFmpeg reads, or from a
// generated test pattern with a tone.
#include "base/picture_limit.h"
#include "command_line.h"
#include "input_source.h"
#include "media_muxer.h"
#include "progress_line.h"
#include "recording_copy.h"
#include "recording_output.h"
#include "temp_output.h"
#include "wall_time.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The player's largest picture, as the texts below name it.
std::string LargestPicture(const char* pszBy) {
    return std::to_string(kMaxPictureWidth) + pszBy + std::to_string(kMaxPictureHeight);
}

const std::string kUsage =
    std::string("usage: kavmux [options] INPUT OUTPUT\n"
                "       kavmux [options] --test-pattern SECONDS OUTPUT\n"
                "Makes a recording: H.264 video is copied frame by frame, other video is encoded\n"
                "with libx264 at no more than ") +
    LargestPicture(" x ") +
    " (so is H.264 whose frames are too large\n"
    "for the player: then with a bitrate cap); sound becomes 8 kHz mono G.711 A-law in\n"
    "20 ms chunks. A recording as INPUT is read as the player reads it and written\n"
    "anew, its frames and sound as they are. Every frame carries its time stamp:\n"
    "microseconds of wall time since 1970, rising in file order (decode order); a\n"
    "key-frame marker stands before every key frame. INPUT or OUTPUT \"-\" is\n"
    "standard input or output.\n"
    "  -y, --force           replace OUTPUT if it exists (never the INPUT itself)\n"
    "  --no-audio            leave the sound out\n"
    "  --audio N             take sound track N, counted from 0 (default: the first)\n"
    "  --size WxH            picture size (even numbers, at most " +
    LargestPicture("x") +
    ")\n"
    "  --keyint N            a key frame every N frames (default: one a second)\n"
    "  --bframes N           libx264 B-frames, 0 to 16 (default 0)\n"
    "  --profile P           baseline, main or high\n"
    "      --size, --keyint, --bframes and --profile make H.264 input encoded anew.\n"
    "  --start-time T        the wall time of the first frame: a date and time such as\n"
    "                        \"2026-12-24 08:00:00\" (local time; add Z for UTC), \"now\",\n"
    "                        or @SECONDS since 1970 UTC (default: the input's creation\n"
    "                        time or first time stamp, else the time of the run)\n"
    "  --time-offset US      add US microseconds to every time stamp\n"
    "  --from T, --to T      copy a recording from its first key frame T in on, up\n"
    "                        to the frame T in; T is seconds (60, 12.5) or a clock\n"
    "                        time (1:02, 1:02:03.5)\n"
    "  --stream N            write video stream N, 0 (default) or 1; the player opens\n"
    "                        only recordings with stream 0, so a stream-1 recording is\n"
    "                        for joining with another one, not for playing on its own\n"
    "  --test-pattern S      no INPUT: S seconds of a test pattern with a 1 kHz tone\n"
    "  --rate FPS            frame rate of the test pattern (default 25)\n"
    "  --help, --version     show this text or the version\n"
    "  --                    ends the options: a name after it may start with -\n"
    "The recording is written under a temporary name in OUTPUT's folder and takes\n"
    "OUTPUT's name only when it is complete. Exit status: 0 done, 1 failed, 2 bad\n"
    "command line or an OUTPUT that exists (without --force) or is the INPUT.\n";

int BadUsage(const std::string& message) {
    return BadCommandLine("kavmux", message);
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
        return kUsageStatus;
    }
    // A link to nothing takes the name all the same.
    const bool bTaken = bFound ? S_ISREG(out.st_mode) : NameTaken(output);
    if (output != "-" && bTaken && !bForce)
        return RefuseExistingOutput("kavmux", output, "--force (-y)");
    return 0;
}

enum EOption {
    kForce,
    kNoAudio,
    kAudio,
    kFrom,
    kTo,
    kStartTime,
    kSize,
    kKeyint,
    kBFrames,
    kProfile,
    kTimeOffset,
    kStream,
    kTestPattern,
    kRate,
};

const std::string kSizeNeeds = "WxH in even numbers from 16x16 to " + LargestPicture("x");

const SCommandLine kCommandLine = {
    "kavmux",
    kUsage.c_str(),
    {
        {kForce, "force", 'y', OptionValue::None, ""},
        {kNoAudio, "no-audio", 0, OptionValue::None, ""},
        {kAudio, "audio", 0, OptionValue::Integer, "a sound track number from 0", 0, 1000},
        {kFrom, "from", 0, OptionValue::Time, kTimeNeeds},
        {kTo, "to", 0, OptionValue::Time, kTimeNeeds},
        {kStartTime, "start-time", 0, OptionValue::Text,
         "a date and time such as \"2026-12-24 08:00:00\", \"now\" or @SECONDS"},
        {kSize, "size", 0, OptionValue::Text, kSizeNeeds.c_str()},
        {kKeyint, "keyint", 0, OptionValue::Integer, "a number of frames from 1 to 10000", 1,
         10000},
        {kBFrames, "bframes", 0, OptionValue::Integer, "a number from 0 to 16", 0, 16},
        {kProfile, "profile", 0, OptionValue::Text, "baseline, main or high"},
        {kTimeOffset, "time-offset", 0, OptionValue::Integer, "a whole number of microseconds",
         -double(1LL << 62), double(1LL << 62)},
        {kStream, "stream", 0, OptionValue::Integer, "0 or 1", 0, 1},
        {kTestPattern, "test-pattern", 0, OptionValue::Number,
         "a length in seconds from 0.04 to 86400", 0.04, 86400},
        {kRate, "rate", 0, OptionValue::Number, "frames per second from 1 to 120", 1, 120},
    },
};

// What the command line asks for besides the muxer's options.
struct SCommand {
    SMuxOptions options;
    bool bPattern = false;
    bool bRateGiven = false;
    bool bForce = false;
    bool bAudioGiven = false;
    bool bCutGiven = false;
    std::string output;
};

bool TakeOption(int nId, const SOptionArg& arg, SCommand* pCommand) {
    SMuxOptions& options = pCommand->options;
    switch (EOption(nId)) {
    case kForce:
        pCommand->bForce = true;
        break;
    case kNoAudio:
        options.bNoAudio = true;
        break;
    case kAudio:
        options.nAudioTrack = int(arg.llInteger);
        pCommand->bAudioGiven = true;
        break;
    case kFrom:
    case kTo:
        (nId == kFrom ? options.llCutStart : options.llCutEnd) = arg.llMicros;
        options.bCutEnd = options.bCutEnd || nId == kTo;
        pCommand->bCutGiven = true;
        break;
    case kStartTime:
        options.bStartTime = true;
        return ParseWallTime(arg.text, &options.llStartTime);
    case kSize: {
        int w = 0, h = 0, used = 0;
        const std::string& value = arg.text;
        if (std::sscanf(value.c_str(), "%dx%d%n", &w, &h, &used) != 2 ||
            used != int(value.size()) || w < 16 || h < 16 || w > kMaxPictureWidth ||
            h > kMaxPictureHeight || w % 2 || h % 2)
            return false;
        options.nWidth = w;
        options.nHeight = h;
        options.bReencode = true;
        break;
    }
    case kKeyint:
        options.nKeyint = int(arg.llInteger);
        options.bReencode = true;
        break;
    case kBFrames:
        options.nBFrames = int(arg.llInteger);
        options.bReencode = true;
        break;
    case kProfile:
        if (arg.text != "baseline" && arg.text != "main" && arg.text != "high")
            return false;
        options.profile = arg.text;
        options.bReencode = true;
        break;
    case kTimeOffset:
        options.llTimeOffset = arg.llInteger;
        break;
    case kStream:
        options.nStream = int(arg.llInteger);
        break;
    case kTestPattern:
        options.dPatternSeconds = arg.dNumber;
        pCommand->bPattern = true;
        break;
    case kRate:
        options.dPatternRate = arg.dNumber;
        pCommand->bRateGiven = true;
        break;
    }
    return true;
}

// What the command line says that the options alone do not: the names, and
// the options against each other; 0 when the run may go on, else its status.
int CheckCommand(const std::vector<std::string>& paths, SCommand* pCommand) {
    SMuxOptions& options = pCommand->options;
    const bool pattern = pCommand->bPattern;
    const size_t nPaths = paths.size();
    if (nPaths > 2)
        return BadUsage("too many file names");
    if (options.profile == "baseline" && options.nBFrames > 0)
        return BadUsage("the baseline profile has no B-frames");
    if (pCommand->bRateGiven && !pattern)
        return BadUsage("--rate is for --test-pattern only");
    if (pCommand->bAudioGiven && options.bNoAudio)
        return BadUsage("--audio and --no-audio contradict each other");
    if (nPaths != (pattern ? 1 : 2))
        return BadUsage(pattern ? "--test-pattern takes OUTPUT only" : "INPUT and OUTPUT needed");
    pCommand->output = paths[nPaths - 1];
    if (!pattern && paths[0] == "-" && isatty(STDIN_FILENO))
        return BadUsage("standard input is a terminal; name an INPUT file or pipe one in");
    if (pCommand->output == "-" && isatty(STDOUT_FILENO))
        return BadUsage("standard output is a terminal; name an OUTPUT file or redirect it");
    if (!pattern)
        options.input = paths[0];
    if (const int refused = CheckOutput(options.input, pCommand->output, pCommand->bForce))
        return refused;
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
    return 0;
}

// The options that a recording as INPUT does not take, or only it takes.
int CheckForInput(const SCommand& command, bool bRecording) {
    const SMuxOptions& options = command.options;
    if (bRecording && options.bReencode)
        return BadUsage("a recording is copied as it is: --size, --keyint, --bframes and "
                        "--profile need another media file");
    if (command.bCutGiven && !bRecording)
        return BadUsage("--from and --to cut a recording; cut other media with ffmpeg first");
    if (options.bCutEnd && options.llCutEnd < options.llCutStart)
        return BadUsage("--to lies before --from");
    if (bRecording && options.nAudioTrack > 0)
        return BadUsage("a recording has one sound track: --audio " +
                        std::to_string(options.nAudioTrack) + " names none");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    SCommand command;
    std::vector<std::string> paths;
    const int status = ParseCommandLine(
        argc, argv, kCommandLine,
        [&command](int nId, const SOptionArg& arg) { return TakeOption(nId, arg, &command); },
        &paths);
    if (status >= 0)
        return status;
    if (const int refused = CheckCommand(paths, &command))
        return refused;
    SMuxOptions& options = command.options;
    options.bProgress = isatty(STDERR_FILENO);
    // Our own messages say what went wrong; FFmpeg's would only repeat it.
    av_log_set_level(AV_LOG_QUIET);

    CInputSource source;
    std::string error;
    if (!command.bPattern && !source.Open(options.input, &error)) {
        std::fprintf(stderr, "kavmux: %s\n", error.c_str());
        return 1;
    }
    options.bStreamedInput = !command.bPattern && source.IsStreamed();
    const bool recordingInput = !command.bPattern && source.IsRecording();
    if (const int refused = CheckForInput(command, recordingInput))
        return refused;

    InstallCleanupOnSignal("kavmux: stopped by a signal; the output was not written\n",
                           EndProgressLine);
    CRecordingOutput recording(command.output, command.bForce);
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
