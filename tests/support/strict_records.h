#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// Writes `stamp` into the key marker or video chunk r of `bytes`, whose
// records begin `base` bytes in.
void SetStamp(std::vector<uint8_t>& bytes, const Record& r, int64_t stamp, size_t base = 0);

// Writes the records of the recording at `source` to `path` over and over,
// the time stamps of each pass moved on by the length of the ones before,
// until about nBytes are written: a long recording made quickly.
void RepeatRecording(const std::string& source, const std::string& path, size_t nBytes);

} // namespace kavtest
