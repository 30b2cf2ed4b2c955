#include "strict_records.h"

#include <gtest/gtest.h>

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

} // namespace kavtest
