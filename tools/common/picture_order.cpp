#include "picture_order.h"

#include "h264_units.h"

#include <algorithm>

namespace {

constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSequence = 7;
constexpr int kNalPictureSet = 8;

// The bits of a NAL unit's payload, with the emulation prevention bytes
// (00 00 03) taken out as they come. Reading past the end gives zeros and
// marks the reader as overrun.
class CPayloadBits {
public:
    CPayloadBits(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}

    uint32_t Bit() {
        if (m_nBits == 0 && !Load()) {
            m_bOverrun = true;
            return 0;
        }
        --m_nBits;
        return (m_nByte >> m_nBits) & 1;
    }
    uint32_t Bits(int nCount) {
        uint32_t v = 0;
        while (nCount-- > 0)
            v = v << 1 | Bit();
        return v;
    }
    // Exp-Golomb codes.
    uint32_t Ue() {
        int zeros = 0;
        while (Bit() == 0) {
            if (++zeros > 31 || m_bOverrun) {
                m_bOverrun = true;
                return 0;
            }
        }
        return ((1u << zeros) - 1) + Bits(zeros);
    }
    int32_t Se() {
        const uint32_t k = Ue();
        return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }
    bool Overrun() const { return m_bOverrun; }

private:
    bool Load() {
        if (m_i >= m_n)
            return false;
        uint8_t b = m_p[m_i++];
        if (m_nZeros >= 2 && b == 3) {
            m_nZeros = 0;
            if (m_i >= m_n)
                return false;
            b = m_p[m_i++];
        }
        m_nZeros = b == 0 ? m_nZeros + 1 : 0;
        m_nByte = b;
        m_nBits = 8;
        return true;
    }

    const uint8_t* m_p;
    size_t m_n;
    size_t m_i = 0;
    int m_nZeros = 0;
    uint32_t m_nByte = 0;
    int m_nBits = 0;
    bool m_bOverrun = false;
};

void SkipScalingList(CPayloadBits& bits, int nSize) {
    int last = 8, next = 8;
    for (int j = 0; j < nSize && !bits.Overrun(); ++j) {
        if (next != 0)
            next = (last + bits.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

bool HasChromaFields(uint32_t nProfile) {
    static constexpr uint32_t kProfiles[] = {100, 110, 122, 244, 44,  83, 86,
                                             118, 128, 138, 139, 134, 135};
    return std::find(std::begin(kProfiles), std::end(kProfiles), nProfile) != std::end(kProfiles);
}

} // namespace

CPictureOrder::CPictureOrder() {
    std::fill(std::begin(m_PictureSets), std::end(m_PictureSets), int16_t(-1));
}

void CPictureOrder::TakeSequence(const uint8_t* pNal, size_t nSize) {
    CPayloadBits bits(pNal, nSize);
    const uint32_t profile = bits.Bits(8);
    bits.Bits(16); // constraint flags, level
    const uint32_t id = bits.Ue();
    if (id >= kSequences)
        return;
    SSequence s;
    if (HasChromaFields(profile)) {
        const uint32_t chroma = bits.Ue();
        if (chroma == 3)
            s.bSeparatePlanes = bits.Bit() != 0;
        bits.Ue(); // bit depths
        bits.Ue();
        bits.Bit();
        if (bits.Bit()) {
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
                if (bits.Bit())
                    SkipScalingList(bits, i < 6 ? 16 : 64);
        }
    }
    const uint32_t frameNum = bits.Ue();
    s.nFrameNumBits = int(frameNum) + 4;
    s.nOrderType = int(bits.Ue());
    if (s.nOrderType == 0) {
        s.nOrderLsbBits = int(bits.Ue()) + 4;
    } else if (s.nOrderType == 1) {
        bits.Bit();
        bits.Se();
        bits.Se();
        const uint32_t cycle = bits.Ue();
        for (uint32_t i = 0; i < cycle && i < 256; ++i)
            bits.Se();
    }
    bits.Ue(); // reference frames
    bits.Bit();
    bits.Ue(); // size in macroblocks
    bits.Ue();
    s.bFramesOnly = bits.Bit() != 0;
    if (bits.Overrun() || frameNum > 12 || s.nOrderType > 2 || s.nOrderLsbBits > 16)
        return;
    s.bKnown = true;
    m_Sequences[id] = s;
}

void CPictureOrder::TakePictureSet(const uint8_t* pNal, size_t nSize) {
    CPayloadBits bits(pNal, nSize);
    const uint32_t id = bits.Ue();
    const uint32_t sequence = bits.Ue();
    if (!bits.Overrun() && id < kPictureSets && sequence < kSequences)
        m_PictureSets[id] = int16_t(sequence);
}

PictureOrderResult CPictureOrder::TakeSlice(const uint8_t* pNal, size_t nSize, int nType,
                                            int nRefIdc) {
    CPayloadBits bits(pNal, nSize);
    bits.Ue(); // first macroblock
    bits.Ue(); // slice type
    const uint32_t pictureSet = bits.Ue();
    if (bits.Overrun() || pictureSet >= kPictureSets || m_PictureSets[pictureSet] < 0)
        return PictureOrderResult::Damaged;
    const SSequence& s = m_Sequences[m_PictureSets[pictureSet]];
    if (!s.bKnown)
        return PictureOrderResult::Damaged;
    if (s.nOrderType == 1) {
        m_Error = "the stream gives its pictures' order as picture order count type 1, which the "
                  "export does not work out";
        return PictureOrderResult::Unordered;
    }
    if (s.bSeparatePlanes)
        bits.Bits(2);
    bits.Bits(s.nFrameNumBits);
    if (!s.bFramesOnly && bits.Bit())
        bits.Bit(); // bottom field
    const bool idr = nType == kNalIdrSlice;
    if (idr)
        bits.Ue();
    const int64_t lsb = s.nOrderType == 0 ? int64_t(bits.Bits(s.nOrderLsbBits)) : 0;
    if (bits.Overrun())
        return PictureOrderResult::Damaged;
    m_bIdr = idr;
    if (idr) {
        m_llPrevMsb = m_llPrevLsb = 0;
        m_llDecoded = 0;
    }
    if (s.nOrderType == 2) {
        m_llCount = m_llDecoded++;
        return PictureOrderResult::Picture;
    }
    // The most significant part follows the least significant one across its wrap.
    const int64_t maxLsb = int64_t(1) << s.nOrderLsbBits;
    int64_t msb = m_llPrevMsb;
    if (lsb < m_llPrevLsb && m_llPrevLsb - lsb >= maxLsb / 2)
        msb += maxLsb;
    else if (lsb > m_llPrevLsb && lsb - m_llPrevLsb > maxLsb / 2)
        msb -= maxLsb;
    m_llCount = msb + lsb;
    if (nRefIdc != 0) {
        m_llPrevMsb = msb;
        m_llPrevLsb = lsb;
    }
    return PictureOrderResult::Picture;
}

PictureOrderResult CPictureOrder::Take(const uint8_t* pUnit, size_t nSize) {
    size_t start = NextStartCode(pUnit, 0, nSize);
    while (start + 3 < nSize) {
        const size_t body = start + 3;
        const int type = pUnit[body] & 0x1F;
        const int refIdc = (pUnit[body] >> 5) & 3;
        // A slice's header lies at its front: its end is not looked for.
        if (type == kNalSlice || type == kNalIdrSlice)
            return TakeSlice(pUnit + body + 1, nSize - body - 1, type, refIdc);
        const size_t next = NextStartCode(pUnit, body, nSize);
        if (type == kNalSequence)
            TakeSequence(pUnit + body + 1, next - body - 1);
        else if (type == kNalPictureSet)
            TakePictureSet(pUnit + body + 1, next - body - 1);
        start = next;
    }
    return PictureOrderResult::Damaged;
}
