#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What an export manifest (OUTPUT.json, see export_manifest.h) says, read
// from its text with every member's type checked, so that a damaged or
// hand-edited file is refused with a reason instead of being half believed.

// The kind that the manifest's "manifest" member names.
inline constexpr const char* kManifestKind = "kavexport-evidence-1";

struct SManifestSource {
    std::string path; // from "file_hex" when the name is not UTF-8
    int64_t llSize = 0;
    std::string sha256;
    int64_t llBegin = 0; // the range used: 0 <= llBegin <= llEnd
    int64_t llEnd = 0;
    std::string rangeSha256;
};

struct SManifest {
    int64_t llOutputSize = 0;
    std::string outputSha256;
    // A source entry that is damaged is kept as none, so that it is reported
    // in its place.
    std::vector<std::optional<SManifestSource>> sources;
};

// The manifest in text; false with the reason in *pError when it is no
// export manifest of this kind.
bool ReadManifest(const std::string& text, SManifest* pManifest, std::string* pError);
