#include "export_manifest.h"

#include "file_hash.h"
#include "json_output.h"
#include "kav_version.h"
#include "manifest_reader.h"
#include "temp_output.h"
#include "wall_time.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteText(const std::string& path, const std::string& text, bool bReplace,
               std::string* pError) {
    CTempOutput temp(path);
    const int nFd = temp.Create();
    if (nFd < 0) {
        *pError = temp.Error();
        return false;
    }
    const bool bWritten =
        write(nFd, text.data(), text.size()) == ssize_t(text.size()) && fsync(nFd) == 0;
    const int err = errno;
    if (close(nFd) != 0 || !bWritten) {
        *pError = "cannot write " + path + ": " + std::strerror(bWritten ? errno : err);
        return false;
    }
    if (!temp.Commit(bReplace)) {
        *pError = temp.Error();
        return false;
    }
    return true;
}

} // namespace

std::string ManifestPath(const std::string& output) {
    return output + ".json";
}

bool WriteManifest(const SExportRequest& request, const SExportReport& report,
                   std::string* pError) {
    const std::vector<SSourceRange> sources =
        request.sources.empty() ? std::vector<SSourceRange>{{request.strInput, 0, -1}}
                                : request.sources;
    JsonObject list = JsonObject::array();
    for (const SSourceRange& source : sources) {
        SFileHashes hashes;
        if (!HashFile(source.path, source.llBegin, source.llEnd, &hashes)) {
            *pError = "cannot read " + source.path + ": " + std::strerror(errno);
            return false;
        }
        JsonObject o;
        PutFileName(&o, source.path);
        o["size"] = hashes.llSize;
        o["sha256"] = hashes.whole;
        o["range"] = {
            {"begin", source.llBegin},
            {"end", source.llEnd < 0 ? hashes.llSize : std::min(source.llEnd, hashes.llSize)},
            {"sha256", hashes.range}};
        list.push_back(o);
    }
    SFileHashes output;
    if (!HashFile(request.strOutput, 0, -1, &output)) {
        *pError = "cannot read " + request.strOutput + ": " + std::strerror(errno);
        return false;
    }
    JsonObject m;
    m["manifest"] = kManifestKind;
    m["tool"] = std::string("kavexport ") + KAV_VERSION;
    // The output is named by its file name alone: the manifest travels with it.
    JsonObject out;
    PutFileName(&out, BaseName(request.strOutput));
    out["size"] = output.llSize;
    out["sha256"] = output.whole;
    m["output"] = out;
    m["wall_clock"] = {{"from_time", report.llFirstStamp},
                       {"to_time", report.llLastStamp},
                       {"from", WallTimeText(report.llFirstStamp)},
                       {"to", WallTimeText(report.llLastStamp)}};
    m["sources"] = list;
    return WriteText(ManifestPath(request.strOutput), m.dump(2) + "\n", request.bReplace, pError);
}

int VerifyExport(const std::string& output) {
    const std::string manifestPath = ManifestPath(output);
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kavexport: cannot read %s: %s\n", manifestPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SManifest m;
    std::string error;
    if (!ReadManifest(text, &m, &error)) {
        std::fprintf(stderr, "kavexport: %s %s\n", manifestPath.c_str(), error.c_str());
        return 1;
    }
    SFileHashes hashes;
    if (!HashFile(output, 0, -1, &hashes)) {
        std::fprintf(stderr, "kavexport: cannot read %s: %s\n", output.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const bool bOutput = hashes.whole == m.outputSha256 && hashes.llSize == m.llOutputSize;
    bool bHolds = bOutput;
    std::printf("%-9s %s\n", bOutput ? "ok" : "DIFFERS", output.c_str());
    for (const std::optional<SManifestSource>& source : m.sources) {
        if (!source) {
            std::printf("%-9s a source entry of the manifest is damaged\n", "DIFFERS");
            bHolds = false;
            continue;
        }
        const char* pszPath = source->path.c_str();
        if (access(pszPath, F_OK) != 0) {
            std::printf("%-9s %s (its bytes cannot be checked)\n", "not here", pszPath);
            continue;
        }
        if (!HashFile(source->path, source->llBegin, source->llEnd, &hashes)) {
            std::printf("%-9s %s cannot be read: %s\n", "DIFFERS", pszPath, std::strerror(errno));
            bHolds = false;
            continue;
        }
        const bool bRange = hashes.range == source->rangeSha256;
        const bool bWhole = hashes.whole == source->sha256;
        bHolds = bHolds && bRange;
        std::printf("%-9s %s%s\n", bRange ? "ok" : "DIFFERS", pszPath,
                    bRange && !bWhole ? " (the bytes used are the same; the file changed elsewhere)"
                                      : "");
    }
    std::printf("%s\n", bHolds ? "kavexport: the export is what its manifest says"
                               : "kavexport: the export does not match its manifest");
    return bHolds ? 0 : 1;
}
