// kavexport: a recording, or a range of it, into an MP4, Matroska or
// QuickTime file, the picture copied as it is.
#include "clock_time.h"
#include "command_line.h"
#include "media_export.h"
#include "open_refusal.h"
#include "progress_line.h"
#include "progress_throttle.h"
#include "temp_output.h"

#include "stream/recording_file.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr const char* kUsage =
    "usage: kavexport RECORDING OUTPUT.mp4|OUTPUT.mkv|OUTPUT.mov [--from T] [--to T] [--force]\n"
    "Copies the recording's picture (H.264, never encoded anew) with its sound into\n"
    "an MP4, Matroska or QuickTime file; the ending of OUTPUT chooses which. Sound\n"
    "becomes AAC in MP4 and stays G.711 in Matroska and QuickTime. The first frame's\n"
    "time stamp becomes the file's creation time.\n"
    "  --from T   start at the key frame at or before T\n"
    "  --to T     end with the last frame at or before T\n"
    "             T is seconds (90, 12.5) or a clock time (1:30, 01:02:03.5) from the\n"
    "             recording's first frame; on the export's time line a step of more\n"
    "             than 8 s, or a backward one, counts as 150 ms (the player waits 1 s\n"
    "             at a backward step or a gap over 1.5 s)\n"
    "  --force    replace OUTPUT when it exists\n"
    "  --version  show the version\n"
    "  --help     show this text\n"
    "  --         ends the options: a name after it may start with -\n"
    "OUTPUT is written under a temporary name beside it and takes its name only when\n"
    "complete. Exit status: 0 done, 1 the export failed, 2 a bad command line or an\n"
    "OUTPUT that exists (without --force).\n";

int BadUsage(const std::string& message) {
    return BadCommandLine("kavexport", message);
}

// The share done on the progress line of a terminal, a few times a second.
class CProgress {
public:
    CProgress() : m_bShown(isatty(STDERR_FILENO) == 1) {}
    bool Show(double share) {
        if (m_bShown && m_Throttle.Due(CProgressThrottle::Clock::now())) {
            char text[32];
            std::snprintf(text, sizeof text, "kavexport: %3d%%", int(share * 100));
            ShowProgressLine(text);
        }
        return true;
    }

private:
    bool m_bShown;
    CProgressThrottle m_Throttle;
};

enum EOption { kFrom, kTo, kForce };

const SCommandLine kCommandLine = {
    "kavexport",
    kUsage,
    {
        {kFrom, "from", 0, OptionValue::Time, kTimeNeeds},
        {kTo, "to", 0, OptionValue::Time, kTimeNeeds},
        {kForce, "force", 0, OptionValue::None, ""},
    },
};

bool TakeOption(int nId, const SOptionArg& arg, SExportRequest* pRequest) {
    switch (EOption(nId)) {
    case kFrom:
        pRequest->llFrom = arg.llMicros;
        break;
    case kTo:
        pRequest->llTo = arg.llMicros;
        break;
    case kForce:
        pRequest->bReplace = true;
        break;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    SExportRequest request;
    std::vector<std::string> paths;
    const int status = ParseCommandLine(
        argc, argv, kCommandLine,
        [&request](int nId, const SOptionArg& arg) { return TakeOption(nId, arg, &request); },
        &paths);
    if (status >= 0)
        return status;
    if (paths.size() > 2)
        return BadUsage("only RECORDING and OUTPUT may be named");
    if (paths.size() < 2)
        return BadUsage("RECORDING and OUTPUT must be named");
    request.strInput = paths[0];
    request.strOutput = paths[1];
    if (!ExportContainer(request.strOutput))
        return BadUsage(request.strOutput + ": OUTPUT must end in .mp4, .mkv or .mov");
    if (request.llTo >= 0 && request.llTo < request.llFrom)
        return BadUsage("--to lies before --from");

    {
        CRecordingFile recording;
        const std::string refusal = OpenOrSayWhy(request.strInput.c_str(), recording);
        if (!refusal.empty()) {
            std::fprintf(stderr, "kavexport: %s %s\n", request.strInput.c_str(), refusal.c_str());
            return 1;
        }
    }
    if (!request.bReplace && NameTaken(request.strOutput))
        return RefuseExistingOutput("kavexport", request.strOutput, "--force");

    av_log_set_level(AV_LOG_ERROR);
    InstallCleanupOnSignal("kavexport: stopped by a signal; the output was not written\n",
                           EndProgressLine);
    CProgress progress;
    SExportReport report;
    const bool ok = ExportRecording(
        request, [&progress](double share) { return progress.Show(share); }, &report);
    EndProgressLine();
    if (!ok) {
        std::fprintf(stderr, "kavexport: %s\n", report.strError.c_str());
        return 1;
    }
    if (request.llFrom > 0)
        std::printf("kavexport: the range starts at the key frame at %s (asked: %s)\n",
                    FormatClockTime(report.llStart).c_str(),
                    FormatClockTime(request.llFrom).c_str());
    std::printf("kavexport: %lld frames, duration %s, written to %s\n", (long long)report.nFrames,
                FormatClockTime(report.llLength).c_str(), request.strOutput.c_str());
    if (report.nDamaged)
        std::printf("kavexport: %lld damaged chunks were skipped\n", (long long)report.nDamaged);
    return 0;
}
