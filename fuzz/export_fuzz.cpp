// kavexport's export on arbitrary file contents, into Matroska or QuickTime,
// the container chosen by the input (MP4 differs only in the AAC encoder, whose
// cost for the hours of sound a small input can stand for would make
// inputs time out). An export that succeeds leaves its output and nothing
// else; one that fails leaves nothing at all.
#include "fuzz_input.h"
#include "media_export.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

extern "C" {
#include <libavutil/log.h>
}

namespace {

namespace fs = std::filesystem;

std::string OutputFolder() {
    char name[] = "/tmp/kavexport-fuzz-XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    return name;
}

size_t Entries(const std::string& folder) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static kavfuzz::CInputFile input;
    static const std::string folder = OutputFolder();
    av_log_set_level(AV_LOG_QUIET);
    if (!input.Write(pData, nSize))
        std::abort();
    SExportRequest request;
    request.strInput = input.Path();
    request.strOutput = folder + (nSize % 2 ? "/out.mkv" : "/out.mov");
    SExportReport report;
    const bool ok = ExportRecording(request, nullptr, &report);
    if (ok != report.strError.empty() || (ok && report.nFrames < 1) ||
        Entries(folder) != (ok ? 1u : 0u))
        std::abort();
    std::error_code error;
    fs::remove(request.strOutput, error);
    return 0;
}
