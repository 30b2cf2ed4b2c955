#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bits of one NAL unit's payload, dropping the 03 of every
// 00 00 03 sequence. Reading past the end sets the failure flag and gives 0.
class CRbspReader {
public:
    CRbspReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}

    uint32_t Bit() {
        if (m_nBit == 0) {
            if (m_nPos >= m_n) {
                m_bFailed = true;
                return 0;
            }
            if (m_nZeros >= 2 && m_p[m_nPos] == 3) {
                m_nZeros = 0;
                if (++m_nPos >= m_n) {
                    m_bFailed = true;
                    return 0;
                }
            }
            m_nByte = m_p[m_nPos++];
            m_nZeros = m_nByte == 0 ? m_nZeros + 1 : 0;
            m_nBit = 8;
        }
        --m_nBit;
        return (m_nByte >> m_nBit) & 1;
    }

    uint32_t Bits(int n) {
        uint32_t v = 0;
        while (n-- > 0)
            v = v << 1 | Bit();
        return v;
    }

    // Exp-Golomb ue(v); codes longer than 32 bits fail.
    uint32_t Ue() {
        int nLeading = 0;
        while (!m_bFailed && Bit() == 0)
            if (++nLeading > 31) {
                m_bFailed = true;
                return 0;
            }
        if (m_bFailed)
            return 0;
        return uint32_t((uint64_t(1) << nLeading) - 1 + Bits(nLeading));
    }

    int32_t Se() {
        const uint32_t k = Ue();
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }

    bool Failed() const { return m_bFailed; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_nPos = 0;
    uint32_t m_nByte = 0;
    int m_nBit = 0;
    int m_nZeros = 0;
    bool m_bFailed = false;
};
