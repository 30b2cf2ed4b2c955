#include "stream/h264_clean_start.h"

namespace {

// nal_unit_type, the low five bits of a NAL unit's first byte.
constexpr uint8_t kNalTypeMask = 0x1f;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;
constexpr uint8_t kNalSei = 6;
constexpr int kSeiRecoveryPoint = 6;

bool IsStartCode(const uint8_t* p, int i, int nSize) {
    return i + 3 <= nSize && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1;
}

// The payload bytes of one NAL unit, from after its header to the next start
// code, without the 03 of each 00 00 03; reads past the end give 0 and
// clear Good().
class CRbspBytes {
public:
    CRbspBytes(const uint8_t* p, int nFrom, int nSize) : m_p(p), m_nPos(nFrom), m_nSize(nSize) {}

    bool Good() const { return m_bGood; }
    bool AtEnd() const { return m_nPos >= m_nSize || IsStartCode(m_p, m_nPos, m_nSize); }
    uint8_t Peek() const { return AtEnd() ? 0 : m_p[m_nPos]; }

    uint8_t Byte() {
        if (AtEnd()) {
            m_bGood = false;
            return 0;
        }
        if (m_nZeros >= 2 && m_p[m_nPos] == 3) {
            m_nZeros = 0;
            ++m_nPos;
            return Byte();
        }
        const uint8_t b = m_p[m_nPos++];
        m_nZeros = b == 0 ? m_nZeros + 1 : 0;
        return b;
    }

    uint32_t Bit() {
        if (m_nBit == 0) {
            m_nByte = Byte();
            m_nBit = 8;
        }
        --m_nBit;
        return (m_nByte >> m_nBit) & 1;
    }

    // ue(v): an Exp-Golomb code; -1 when it is longer than 31 bits.
    int Golomb() {
        int zeros = 0;
        while (Bit() == 0 && m_bGood)
            if (++zeros > 31)
                return -1;
        uint32_t value = 0;
        for (int i = 0; i < zeros; ++i)
            value = value << 1 | Bit();
        const uint64_t code = (uint64_t(1) << zeros) - 1 + value;
        return m_bGood && code <= 0x7fffffff ? int(code) : -1;
    }

    // A payload type or size: 255 for each FF byte, plus the byte after.
    int SeiNumber() {
        int n = 0;
        uint8_t b;
        while ((b = Byte()) == 0xff && m_bGood)
            n += 255;
        return n + b;
    }

    void Skip(int nBytes) {
        for (int i = 0; i < nBytes && m_bGood; ++i)
            Byte();
    }

private:
    const uint8_t* m_p;
    int m_nPos;
    int m_nSize;
    int m_nZeros = 0;
    uint8_t m_nByte = 0;
    int m_nBit = 0;
    bool m_bGood = true;
};

// The recovery point in one SEI unit's messages, whose payload starts at
// nFrom, or -1.
int RecoveryPointIn(const uint8_t* p, int nFrom, int nSize) {
    CRbspBytes rbsp(p, nFrom, nSize);
    // Messages follow each other up to the trailing bits (80).
    while (rbsp.Good() && !rbsp.AtEnd() && rbsp.Peek() != 0x80) {
        const int type = rbsp.SeiNumber();
        const int size = rbsp.SeiNumber();
        if (!rbsp.Good())
            return -1;
        if (type == kSeiRecoveryPoint)
            return rbsp.Golomb();
        rbsp.Skip(size);
    }
    return -1;
}

} // namespace

bool StartsAtIdr(const uint8_t* pData, int nSize) {
    // Each NAL unit follows a start code 00 00 01 (a fourth leading zero
    // belongs to the code as well).
    for (int i = 0; i + 3 < nSize; ++i) {
        if (!IsStartCode(pData, i, nSize))
            continue;
        const uint8_t type = pData[i + 3] & kNalTypeMask;
        if (type >= kNalSlice && type <= kNalIdrSlice)
            return type == kNalIdrSlice;
        i += 2;
    }
    return false;
}

int RecoveryFrameCount(const uint8_t* pData, int nSize) {
    for (int i = 0; i + 3 < nSize; ++i) {
        if (!IsStartCode(pData, i, nSize))
            continue;
        const uint8_t type = pData[i + 3] & kNalTypeMask;
        if (type >= kNalSlice && type <= kNalIdrSlice)
            return -1;
        if (type == kNalSei) {
            const int count = RecoveryPointIn(pData, i + 4, nSize);
            if (count >= 0)
                return count;
        }
        i += 2;
    }
    return -1;
}
