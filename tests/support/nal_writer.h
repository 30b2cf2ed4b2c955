#pragma once

#include <cstdint>
#include <vector>

namespace kavtest {

// Writes the fields of an H.264 NAL unit, most significant bit first, and
// gives the unit out with 00 00 03 where the payload holds 00 00 followed
// by 00 to 03.
class CNalWriter {
public:
    void Bit(uint32_t b) {
        if (m_nBits % 8 == 0)
            m_Bytes.push_back(0);
        if (b)
            m_Bytes.back() |= uint8_t(0x80 >> (m_nBits % 8));
        ++m_nBits;
    }
    void Bits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            Bit((v >> i) & 1);
    }
    void Ue(uint32_t v) {
        const uint64_t code = uint64_t(v) + 1;
        int n = 0;
        while ((code >> (n + 1)) != 0)
            ++n;
        Bits(0, n);
        Bits(uint32_t(code), n + 1);
    }
    void Se(int32_t v) { Ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }

    // The unit: its header byte, then the payload with its stop bit.
    std::vector<uint8_t> Nal(uint8_t header) {
        Bit(1);
        std::vector<uint8_t> out = {header};
        int zeros = 0;
        for (uint8_t b : m_Bytes) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }
    // The unit behind a 00 00 00 01 start code.
    std::vector<uint8_t> Unit(int nRefIdc, int nType) {
        std::vector<uint8_t> out = {0, 0, 0, 1};
        const std::vector<uint8_t> nal = Nal(uint8_t(nRefIdc << 5 | nType));
        out.insert(out.end(), nal.begin(), nal.end());
        return out;
    }

private:
    std::vector<uint8_t> m_Bytes;
    int m_nBits = 0;
};

} // namespace kavtest
