// kavexport: a recording, or a range of it, into an MP4, Matroska or
// QuickTime file, the picture copied as it is.
#include "clock_time.h"
#include "command_line.h"
#include "export_manifest.h"
#include "folder_ranges.h"
#include "media_export.h"
#include "open_refusal.h"
#include "progress_line.h"
#include "progress_throttle.h"
#include "temp_output.h"
#include "wall_time.h"

#include "kavcatalog.h"
#include "stream/recording_file.h"

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr const char* kUsage =
    "usage: kavexport RECORDING OUTPUT.mp4|OUTPUT.mkv|OUTPUT.mov [--from T] [--to T] [--force]\n"
    "                 [--manifest]\n"
    "       kavexport FOLDER [--channel C] --from TIME --to TIME OUTPUT [--manifest]\n"
    "       kavexport --verify OUTPUT\n"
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
    "  FOLDER     the recordings of a recorder's folder (and the folders below it)\n"
    "             as one time line: the export joins the channel's recordings from\n"
    "             TIME to TIME, taking footage that two recordings hold once, and\n"
    "             passes over gaps; TIME is a wall-clock date and time (\"2026-12-24\n"
    "             14:30:00\", local time, Z for UTC) or a time of day (14:30, or\n"
    "             14:30:05) on the last day the channel recorded\n"
    "  --channel C the channel: the first character of its chunks' tags (kavinfo\n"
    "             --catalog lists them); needed when the folder holds several\n"
    "  --manifest also write OUTPUT.json: the recordings used with the SHA-256 of\n"
    "             each and of the bytes taken from it, the wall-clock range, this\n"
    "             tool's version and the SHA-256 of OUTPUT\n"
    "  --verify   check OUTPUT against its OUTPUT.json, and the recordings it names\n"
    "             that are at hand; exit status 0 when everything checked holds\n"
    "  --force    replace OUTPUT (and OUTPUT.json) when it exists\n"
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

enum EOption { kFrom, kTo, kForce, kChannel, kManifest, kVerify };

constexpr const char* kTimeOrDateNeeds =
    "a time from the recording's start (12.5, 1:02:03.5), or for a FOLDER a date and time "
    "(\"2026-12-24 14:30:00\") or a time of day (14:30)";

const SCommandLine kCommandLine = {
    "kavexport",
    kUsage,
    {
        {kFrom, "from", 0, OptionValue::Text, kTimeOrDateNeeds},
        {kTo, "to", 0, OptionValue::Text, kTimeOrDateNeeds},
        {kForce, "force", 0, OptionValue::None, ""},
        {kChannel, "channel", 0, OptionValue::Text, "a channel: one character from 0 to @"},
        {kManifest, "manifest", 0, OptionValue::None, ""},
        {kVerify, "verify", 0, OptionValue::None, ""},
    },
};

struct SCommand {
    SExportRequest request;
    std::string from, to, channel;
    bool bManifest = false;
    bool bVerify = false;
};

bool TakeOption(int nId, const SOptionArg& arg, SCommand* pCommand) {
    switch (EOption(nId)) {
    case kFrom:
        pCommand->from = arg.text;
        return !arg.text.empty();
    case kTo:
        pCommand->to = arg.text;
        return !arg.text.empty();
    case kForce:
        pCommand->request.bReplace = true;
        return true;
    case kChannel:
        pCommand->channel = arg.text;
        return arg.text.size() == 1 && arg.text[0] >= '0' && arg.text[0] <= '@';
    case kManifest:
        pCommand->bManifest = true;
        return true;
    case kVerify:
        pCommand->bVerify = true;
        return true;
    }
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The times of a recording's export: from its first frame.
int TakeRecordingTimes(SCommand* pCommand) {
    SExportRequest& request = pCommand->request;
    if (!pCommand->channel.empty())
        return BadUsage("--channel chooses among a FOLDER's channels");
    if (!pCommand->from.empty() && !ParseClockTime(pCommand->from, &request.llFrom))
        return BadUsage("--from needs " + std::string(kTimeNeeds) + ", not \"" + pCommand->from +
                        "\"");
    if (!pCommand->to.empty() && !ParseClockTime(pCommand->to, &request.llTo))
        return BadUsage("--to needs " + std::string(kTimeNeeds) + ", not \"" + pCommand->to + "\"");
    if (request.llTo >= 0 && request.llTo < request.llFrom)
        return BadUsage("--to lies before --from");
    return -1;
}

// A folder's export: the channel's recordings from one wall-clock time to
// another, as byte ranges read as one recording. Exit status, or -1 to go on.
int TakeFolderRanges(SCommand* pCommand) {
    SExportRequest& request = pCommand->request;
    std::unique_ptr<KV_CATALOG, decltype(&KV_CATALOG_Close)> catalog(KV_CATALOG_Open(nullptr),
                                                                     KV_CATALOG_Close);
    if (!catalog) {
        std::fprintf(stderr, "kavexport: the catalog in the cache folder cannot be opened\n");
        return 1;
    }
    if (KV_CATALOG_AddFolder(catalog.get(), request.strInput.c_str()) < 0) {
        std::fprintf(stderr, "kavexport: %s cannot be read\n", request.strInput.c_str());
        return 1;
    }
    std::vector<KV_CATALOG_CHANNEL> channels(
        size_t(std::max(0, KV_CATALOG_GetChannels(catalog.get(), nullptr, 0))));
    KV_CATALOG_GetChannels(catalog.get(), channels.data(), int(channels.size()));
    if (channels.empty()) {
        std::fprintf(stderr, "kavexport: %s holds no recording\n", request.strInput.c_str());
        return 1;
    }
    const KV_CATALOG_CHANNEL* pChannel = nullptr;
    std::string names;
    for (const KV_CATALOG_CHANNEL& c : channels) {
        names += std::string(names.empty() ? "" : ", ") + c.szName;
        if (pCommand->channel == c.szName || (pCommand->channel.empty() && channels.size() == 1))
            pChannel = &c;
    }
    if (!pChannel) {
        std::fprintf(stderr, "kavexport: %s %s; its channels are %s\n", request.strInput.c_str(),
                     pCommand->channel.empty() ? "holds several channels: choose one with --channel"
                                               : ("has no channel " + pCommand->channel).c_str(),
                     names.c_str());
        return pCommand->channel.empty() ? kUsageStatus : 1;
    }
    int64_t llFrom = pChannel->llFirstTime, llTo = pChannel->llLastTime;
    if (!pCommand->from.empty() &&
        !ParseWallTimeOnDay(pCommand->from, pChannel->llLastTime, &llFrom))
        return BadUsage("--from needs a date and time or a time of day, not \"" + pCommand->from +
                        "\"");
    if (!pCommand->to.empty() && !ParseWallTimeOnDay(pCommand->to, pChannel->llLastTime, &llTo))
        return BadUsage("--to needs a date and time or a time of day, not \"" + pCommand->to +
                        "\"");
    if (llTo < llFrom)
        return BadUsage("--to lies before --from");
    std::string error;
    if (!ChannelRanges(catalog.get(), pChannel->szName, llFrom, llTo, &request.sources, &error)) {
        std::fprintf(stderr, "kavexport: %s: %s\n", request.strInput.c_str(), error.c_str());
        return 1;
    }
    request.llToStamp = llTo;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    SCommand command;
    SExportRequest& request = command.request;
    std::vector<std::string> paths;
    const int status = ParseCommandLine(
        argc, argv, kCommandLine,
        [&command](int nId, const SOptionArg& arg) { return TakeOption(nId, arg, &command); },
        &paths);
    if (status >= 0)
        return status;
    if (command.bVerify) {
        if (paths.size() != 1)
            return BadUsage("--verify checks one OUTPUT");
        return VerifyExport(paths[0]);
    }
    if (paths.size() > 2)
        return BadUsage("only RECORDING and OUTPUT may be named");
    if (paths.size() < 2)
        return BadUsage("RECORDING and OUTPUT must be named");
    request.strInput = paths[0];
    request.strOutput = paths[1];
    if (!ExportContainer(request.strOutput))
        return BadUsage(request.strOutput + ": OUTPUT must end in .mp4, .mkv or .mov");
    const bool bFolder = IsFolder(request.strInput);
    if (const int taken = bFolder ? TakeFolderRanges(&command) : TakeRecordingTimes(&command);
        taken >= 0)
        return taken;

    if (!bFolder) {
        CRecordingFile recording;
        const std::string refusal = OpenOrSayWhy(request.strInput.c_str(), recording);
        if (!refusal.empty()) {
            std::fprintf(stderr, "kavexport: %s %s\n", request.strInput.c_str(), refusal.c_str());
            return 1;
        }
    }
    if (!request.bReplace && NameTaken(request.strOutput))
        return RefuseExistingOutput("kavexport", request.strOutput, "--force");
    if (command.bManifest && !request.bReplace && NameTaken(ManifestPath(request.strOutput)))
        return RefuseExistingOutput("kavexport", ManifestPath(request.strOutput), "--force");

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
    if (bFolder)
        std::printf("kavexport: %zu recordings joined, %s to %s\n", request.sources.size(),
                    WallTimeText(report.llFirstStamp).c_str(),
                    WallTimeText(report.llLastStamp).c_str());
    if (command.bManifest) {
        std::string error;
        if (!WriteManifest(request, report, &error)) {
            std::fprintf(stderr, "kavexport: %s was written, but not its manifest: %s\n",
                         request.strOutput.c_str(), error.c_str());
            return 1;
        }
        std::printf("kavexport: manifest written to %s\n", ManifestPath(request.strOutput).c_str());
    }
    return 0;
}
