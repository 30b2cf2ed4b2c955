#pragma once

#include "catalog_db.h"

#include <string>

// A range of paths, for queries: path >= first and path < last.
struct SPathRange {
    std::string first;
    std::string last;
};
// The paths below a folder, or the one path of a file (a real path without
// a trailing slash).
SPathRange PathsOf(const std::string& path);

// Brings the catalog's rows of the recordings in `folder` (a real path) and
// the folders below it, or of the one file it names, up to date: new and changed files are read,
// grown recordings read on from where they were left, rows of files that are gone removed. Answers
// the recordings in the folder, or -1 when the folder cannot be read or the database cannot be
// written.
int UpdateFolder(CCatalogDb& db, const std::string& folder);
