#include "strict_records.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kavtest {

int64_t Le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return int64_t(v);
}

std::vector<Record> ParseStrict(const std::vector<uint8_t>& d) {
    std::vector<Record> records;
    size_t i = 0;
    while (i < d.size()) {
        const uint8_t* p = d.data() + i;
        const size_t left = d.size() - i;
        if (left >= 28 &&
            std::memcmp(p,
                        "\0\0\0\x01"
                        "88dcH264",
                        12) == 0 &&
            (std::memcmp(p + 12, "00dc", 4) == 0 || std::memcmp(p + 12, "01dc", 4) == 0)) {
            records.push_back({'K', p[13] - '0', Le(p + 20, 8), i, 28, {}});
        } else if (left >= 24 && p[0] == '0' && (p[1] == '0' || p[1] == '1') &&
                   std::memcmp(p + 2, "dcH264", 6) == 0) {
            const size_t body = size_t(Le(p + 8, 4) + Le(p + 12, 2));
            if (left < 24 + body)
                break;
            records.push_back(
                {'V', p[1] - '0', Le(p + 16, 8), i, 24 + body, {p + 24, p + 24 + body}});
        } else if (left >= 8 && std::memcmp(p, "03wb", 4) == 0 &&
                   left >= 8 + size_t(Le(p + 6, 2))) {
            const size_t body = size_t(Le(p + 6, 2));
            records.push_back({'A', 0, 0, i, 8 + body, {p + 8, p + 8 + body}});
        } else {
            break;
        }
        i += records.back().size;
    }
    EXPECT_EQ(i, d.size()) << "bytes that are no record at offset " << i;
    return records;
}

void SetStamp(std::vector<uint8_t>& bytes, const Record& r, int64_t stamp, size_t base) {
    const size_t at = base + r.offset + (r.kind == 'V' ? 16 : 20);
    for (int i = 0; i < 8; ++i)
        bytes[at + size_t(i)] = uint8_t(uint64_t(stamp) >> (8 * i));
}

void RepeatRecording(const std::string& source, const std::string& path, size_t nBytes) {
    const std::vector<uint8_t> one = ReadFile(source);
    const std::vector<Record> records = ParseStrict(one);
    int64_t first = 0, last = 0, frames = 0;
    for (const Record& r : records)
        if (r.kind == 'V') {
            first = frames++ ? std::min(first, r.time) : r.time;
            last = std::max(last, r.time);
        }
    // One frame interval between the passes, as within them.
    const int64_t length = last - first + (frames > 1 ? (last - first) / (frames - 1) : 40000);
    std::vector<uint8_t> bytes;
    const size_t repeats = nBytes / one.size() + 1;
    bytes.reserve(one.size() * repeats);
    for (size_t k = 0; k < repeats; ++k) {
        const size_t base = bytes.size();
        bytes.insert(bytes.end(), one.begin(), one.end());
        for (const Record& r : records) {
            if (r.kind == 'A')
                continue;
            SetStamp(bytes, r, r.time + int64_t(k) * length, base);
        }
    }
    WriteFile(path, bytes);
}

} // namespace kavtest
