#pragma once

#include "media_export.h"

#include <string>

// The evidence beside an export, OUTPUT.json: the recordings it was copied
// from with the SHA-256 of each whole file and of the byte range used, the
// wall-clock range of the frames written, the tool's version, and the
// SHA-256 of the output. With it, footage handed on can be shown to be what
// the recorder wrote.
//
// {"manifest": "kavexport-evidence-1", "tool": "kavexport 1.1.0.0",
//  "output": {"file", "size", "sha256"},
//  "wall_clock": {"from_time", "to_time", "from", "to"},
//  "sources": [{"file", "size", "sha256", "range": {"begin", "end", "sha256"}}]}

// The manifest's name for an output.
std::string ManifestPath(const std::string& output);

// Writes the manifest of a finished export (its name taken only when
// complete, an existing one replaced only with the request's bReplace);
// false with the reason in *pError.
bool WriteManifest(const SExportRequest& request, const SExportReport& report, std::string* pError);

// Checks an output against its manifest, and every source still at hand
// against the hashes of the range used; prints a line for each check on
// standard output. Exit status: 0 when all that could be checked holds, 1
// when anything differs or the manifest cannot be read.
int VerifyExport(const std::string& output);
