#pragma once

#include "catalog_db.h"

#include <string>

// The range of paths below a folder, for queries: path >= First and
// path < Last. Folder is a real path without a trailing slash.
struct SPathRange {
    std::string first;
    std::string last;
};
SPathRange PathsBelow(const std::string& folder);

// Brings the catalog's rows of the recordings in `folder` (a real path) and
// the folders below it up to date: new and changed files are read, grown
// recordings read on from where they were left, rows of files that are gone
// removed. Answers the recordings in the folder, or -1 when the folder cannot
// be read or the database cannot be written.
int UpdateFolder(CCatalogDb& db, const std::string& folder);
