#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavtest {

// One record of a well-formed recording, as kavmux writes them.
struct Record {
    enum class Kind { KeyMarker, Video, Audio };
    Kind kind;
    size_t offset;
    size_t size;
    int64_t stamp; // a video chunk's; 0 for the others
};

// The records of a recording in file order; a test failure where the bytes
// hold none, or a record runs past the end.
std::vector<Record> RecordsOf(const std::vector<uint8_t>& file);

} // namespace kavtest
