#include "recording_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kavtest {

namespace {

uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int64_t LE64(const uint8_t* p) {
    return int64_t(uint64_t(LE32(p)) | uint64_t(LE32(p + 4)) << 32);
}

} // namespace

// A key marker is 28 bytes, a video chunk a 24-byte header and its length
// plus extra bytes, an audio chunk an 8-byte header and its body.
std::vector<Record> RecordsOf(const std::vector<uint8_t>& file) {
    std::vector<Record> records;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const uint8_t* p = &file[at];
        Record record{Record::Kind::KeyMarker, at, 28, 0};
        if (!std::memcmp(p,
                         "\0\0\0\1"
                         "88dc",
                         8)) {
        } else if (!std::memcmp(p + 1, "0dcH264", 7) && at + 24 <= file.size()) {
            record = {Record::Kind::Video, at, 24 + LE32(p + 8) + (p[12] | p[13] << 8),
                      LE64(p + 16)};
        } else if (!std::memcmp(p + 1, "3wb", 3)) {
            record = {Record::Kind::Audio, at, 8 + size_t(p[6] | p[7] << 8), 0};
        } else {
            ADD_FAILURE() << "no record at offset " << at;
            break;
        }
        if (at + record.size > file.size()) {
            ADD_FAILURE() << "the record at offset " << at << " runs past the end";
            break;
        }
        records.push_back(record);
        at += record.size;
    }
    return records;
}

} // namespace kavtest
