#pragma once

#include <string>

// kavinfo --catalog: the channels of the recordings in a folder, their
// ranges and gaps and the hours recorded, as text or JSON. Exit status.
int ReportCatalog(const std::string& folder, bool bJson);

// kavinfo --activity: the activity of each minute of each channel of a
// recording or a folder, as JSON, and with a plot path a PNG strip of it
// (one row per channel, brighter for more movement). Exit status.
int ReportActivity(const std::string& path, const std::string& plot);
