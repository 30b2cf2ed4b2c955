#include "recordings.h"

#include <sstream>
#include <stdexcept>

namespace kavtest {

namespace {

// The kavmux options that carry a RecordingSpec's encoding settings.
std::string KavmuxOptions(const RecordingSpec& spec) {
    std::ostringstream options;
    // Stamps from 0 on (plus the offset), and a file of that name replaced.
    options << " -y --start-time @0 --size " << spec.width << "x" << spec.height;
    if (!spec.audio)
        options << " --no-audio";
    if (spec.keyint)
        options << " --keyint " << spec.keyint;
    if (spec.timeOffset)
        options << " --time-offset " << spec.timeOffset;
    if (spec.stream)
        options << " --stream " << spec.stream;
    if (!spec.profile.empty())
        options << " --profile " << spec.profile;
    if (spec.bframes)
        options << " --bframes " << spec.bframes;
    return options.str();
}

void Run(const std::string& command) {
    std::string output;
    const int status = RunCommand(command + " 2>&1", &output);
    if (status != 0)
        throw std::runtime_error("making a test recording failed (exit " + std::to_string(status) +
                                 "): " + command + "\n" + output);
}

} // namespace

std::string MakeRecording(const TempDir& dir, const RecordingSpec& spec) {
    const std::string path = dir.File(spec.name);
    const std::string kavmux = ShellQuote(BinDir() + "/kavmux");
    if (spec.source.empty()) {
        std::ostringstream command;
        command << kavmux << KavmuxOptions(spec) << " --rate " << spec.rate << " --test-pattern "
                << spec.seconds << " " << ShellQuote(path);
        Run(command.str());
        return path;
    }
    // The source is kept lossless so that kavmux does the only H.264 encoding.
    const std::string source = dir.File(spec.name + ".source.mkv");
    std::ostringstream ffmpeg;
    ffmpeg << "ffmpeg -nostdin -v error -y -f lavfi -i "
           << ShellQuote(spec.source + (spec.source.find('=') == std::string::npos ? "=" : ":") +
                         "size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                         ":rate=" + std::to_string(spec.rate) +
                         ":duration=" + std::to_string(spec.seconds));
    if (spec.audio)
        ffmpeg << " -f lavfi -i "
               << ShellQuote("sine=frequency=1000:sample_rate=8000:duration=" +
                             std::to_string(spec.seconds))
               << " -c:a pcm_s16le";
    ffmpeg << " -c:v ffv1 " << ShellQuote(source);
    Run(ffmpeg.str());
    Run(kavmux + KavmuxOptions(spec) + " " + ShellQuote(source) + " " + ShellQuote(path));
    return path;
}

} // namespace kavtest
