#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavtest {

// One record of a recording as kavmux writes it.
struct Record {
    char kind; // 'K' key marker, 'V' video chunk, 'A' audio chunk
    int stream;
    int64_t time;
    size_t offset;
    size_t size; // whole record
    std::vector<uint8_t> body;
};

// Little-endian number of `bytes` bytes.
int64_t Le(const uint8_t* p, int bytes);

// Reads a recording as kavmux must write it: records back to back, nothing
// else; a byte that begins no record fails the calling test.
std::vector<Record> ParseStrict(const std::vector<uint8_t>& d);

} // namespace kavtest
