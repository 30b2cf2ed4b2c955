// kavexport --verify on arbitrary manifest text beside a small output file:
// the reader refuses or takes the text without throwing, every range it
// takes is in order, and the check says the export holds only when the text
// carries the output's own hash. (fuzz/run closes the check's standard
// output and error, which would say why for every input.)
#include "export_manifest.h"
#include "file_hash.h"
#include "manifest_reader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string g_strOutput;
std::string g_strOutputSha;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/kavexport-manifest-fuzz-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_strOutput = std::string(folder) + "/out.mp4";
    std::ofstream(g_strOutput, std::ios::binary) << "the bytes of an export\n";
    SFileHashes hashes;
    if (!HashFile(g_strOutput, 0, -1, &hashes))
        std::abort();
    g_strOutputSha = hashes.whole;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    SManifest manifest;
    std::string error;
    if (ReadManifest(text, &manifest, &error)) {
        if (!error.empty() || manifest.outputSha256.size() != 64)
            std::abort();
        for (const auto& source : manifest.sources)
            if (source &&
                (source->path.empty() || source->llBegin < 0 || source->llEnd < source->llBegin))
                std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    {
        std::ofstream out(ManifestPath(g_strOutput), std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        if (!out)
            std::abort();
    }
    const int nStatus = VerifyExport(g_strOutput);
    if (nStatus != 0 && nStatus != 1)
        std::abort();
    if (nStatus == 0 && text.find(g_strOutputSha) == std::string::npos)
        std::abort();
    return 0;
}
