#include "picture_order.h"

#include "h264_rbsp.h"

#include <algorithm>

CPictureOrder::CPictureOrder() {
    std::fill(std::begin(m_PictureSets), std::end(m_PictureSets), int16_t(-1));
}

void CPictureOrder::TakePictureSet(const uint8_t* pNal, size_t nSize) {
    CRbspReader bits(pNal, nSize);
    const uint32_t id = bits.Ue();
    const uint32_t sequence = bits.Ue();
    if (!bits.Failed() && id < kPictureSets && sequence < kSequences)
        m_PictureSets[id] = int16_t(sequence);
}

PictureOrderResult CPictureOrder::TakeSlice(const uint8_t* pNal, size_t nSize, int nType,
                                            int nRefIdc) {
    CRbspReader bits(pNal, nSize);
    bits.Ue(); // first macroblock
    bits.Ue(); // slice type
    const uint32_t pictureSet = bits.Ue();
    if (bits.Failed() || pictureSet >= kPictureSets || m_PictureSets[pictureSet] < 0)
        return PictureOrderResult::Damaged;
    if (!m_bKnown[m_PictureSets[pictureSet]])
        return PictureOrderResult::Damaged;
    const SH264Sps& s = m_Sequences[m_PictureSets[pictureSet]];
    if (s.nPocType == 1) {
        m_Error = "the stream gives its pictures' order as picture order count type 1, which the "
                  "export does not work out";
        return PictureOrderResult::Unordered;
    }
    if (s.bSeparatePlanes)
        bits.Bits(2);
    bits.Bits(s.nFrameNumBits);
    if (!s.bFrameMbsOnly && bits.Bit())
        bits.Bit(); // bottom field
    const bool idr = nType == kNalIdrSlice;
    if (idr)
        bits.Ue();
    const int64_t lsb = s.nPocType == 0 ? int64_t(bits.Bits(s.nPocLsbBits)) : 0;
    if (bits.Failed())
        return PictureOrderResult::Damaged;
    m_bIdr = idr;
    m_nReorderDepth = s.nPocType == 2 ? 0 : s.nReorderDepth; // type 2 is never reordered
    if (idr) {
        m_llPrevMsb = m_llPrevLsb = 0;
        m_llDecoded = 0;
    }
    if (s.nPocType == 2) {
        m_llCount = m_llDecoded++;
        return PictureOrderResult::Picture;
    }
    // The most significant part follows the least significant one across its wrap.
    const int64_t maxLsb = int64_t(1) << s.nPocLsbBits;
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
    for (CAnnexBUnits units(pUnit, nSize); units.Next();) {
        const size_t body = units.Header();
        const int type = units.Type();
        const int refIdc = (pUnit[body] >> 5) & 3;
        // A slice's header lies at its front: its end is not looked for.
        if (type == kNalSlice || type == kNalIdrSlice)
            return TakeSlice(pUnit + body + 1, nSize - body - 1, type, refIdc);
        SH264Sps sps;
        if (type == kNalSequence && ParseH264Sps(pUnit + body, units.End() - body, &sps)) {
            m_Sequences[sps.nSpsId] = sps;
            m_bKnown[sps.nSpsId] = true;
        } else if (type == kNalPictureSet) {
            TakePictureSet(pUnit + body + 1, units.End() - body - 1);
        }
    }
    return PictureOrderResult::Damaged;
}
