#include "parameter_sets.h"

#include "annexb_units.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

struct SNal {
    size_t nStart; // first byte of the start code
    size_t nBody;  // first byte after the start code
    size_t nEnd;
};

// The NAL units of Annex B bytes that hold more than a header byte; a zero
// byte before 00 00 01 belongs to the start code.
std::vector<SNal> SplitAnnexB(const uint8_t* p, size_t size) {
    std::vector<SNal> nals;
    for (CAnnexBUnits units(p, size); units.Next();)
        if (units.End() > units.Header())
            nals.push_back({units.Start(), units.Header(), units.End()});
    return nals;
}

void AppendNal(std::vector<uint8_t>& out, const uint8_t* p, size_t size) {
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), p, p + size);
}

} // namespace

void CParameterSets::TakeExtradata(const uint8_t* pData, size_t nSize) {
    if (!pData || nSize < 7)
        return;
    if (pData[0] != 1) {
        bool sps, pps;
        TakeAnnexB(pData, nSize, &sps, &pps);
        return;
    }
    // avcC: version, profile, compatibility, level, length size, then counted
    // lists of 16-bit-length-prefixed sequence and picture parameter sets.
    std::vector<uint8_t> sps, pps;
    size_t pos = 5;
    for (int list = 0; list < 2 && pos < nSize; ++list) {
        const int count = list == 0 ? pData[pos] & 0x1F : pData[pos];
        ++pos;
        for (int i = 0; i < count; ++i) {
            if (pos + 2 > nSize)
                return;
            const size_t len = size_t(pData[pos]) << 8 | pData[pos + 1];
            pos += 2;
            if (pos + len > nSize)
                return;
            AppendNal(list == 0 ? sps : pps, pData + pos, len);
            pos += len;
        }
    }
    if (!sps.empty())
        m_Sps = sps;
    if (!pps.empty())
        m_Pps = pps;
}

void CParameterSets::TakeAnnexB(const uint8_t* pData, size_t nSize, bool* pHasSps, bool* pHasPps) {
    std::vector<uint8_t> sps, pps;
    for (const SNal& nal : SplitAnnexB(pData, nSize)) {
        const int type = pData[nal.nBody] & 0x1F;
        if (type == kNalSequence)
            AppendNal(sps, pData + nal.nBody, nal.nEnd - nal.nBody);
        else if (type == kNalPictureSet)
            AppendNal(pps, pData + nal.nBody, nal.nEnd - nal.nBody);
    }
    *pHasSps = !sps.empty();
    *pHasPps = !pps.empty();
    if (*pHasSps)
        m_Sps = sps;
    if (*pHasPps)
        m_Pps = pps;
}

void CParameterSets::Complete(const uint8_t* pUnit, size_t nSize, bool bKey,
                              std::vector<uint8_t>& out) {
    bool hasSps, hasPps;
    TakeAnnexB(pUnit, nSize, &hasSps, &hasPps);
    out.clear();
    if (!bKey || (hasSps && hasPps) || (m_Sps.empty() && m_Pps.empty())) {
        out.assign(pUnit, pUnit + nSize);
        return;
    }
    // An access unit delimiter must stay first.
    size_t rest = 0;
    const std::vector<SNal> nals = SplitAnnexB(pUnit, nSize);
    if (!nals.empty() && (pUnit[nals[0].nBody] & 0x1F) == kNalDelimiter) {
        rest = nals.size() > 1 ? nals[1].nStart : nSize;
        out.assign(pUnit, pUnit + rest);
    }
    if (!hasSps)
        out.insert(out.end(), m_Sps.begin(), m_Sps.end());
    if (!hasPps)
        out.insert(out.end(), m_Pps.begin(), m_Pps.end());
    out.insert(out.end(), pUnit + rest, pUnit + nSize);
}

void CParameterSets::Take(const uint8_t* pUnit, size_t nSize) {
    bool hasSps, hasPps;
    TakeAnnexB(pUnit, nSize, &hasSps, &hasPps);
}

std::vector<uint8_t> CParameterSets::AnnexB() const {
    if (m_Sps.empty() || m_Pps.empty())
        return {};
    std::vector<uint8_t> sets = m_Sps;
    sets.insert(sets.end(), m_Pps.begin(), m_Pps.end());
    return sets;
}

std::vector<uint8_t> CParameterSets::AvcC() const {
    const std::vector<SNal> sps = SplitAnnexB(m_Sps.data(), m_Sps.size());
    const std::vector<SNal> pps = SplitAnnexB(m_Pps.data(), m_Pps.size());
    if (sps.empty() || pps.empty() || sps[0].nEnd - sps[0].nBody < 4 || sps.size() > 31 ||
        pps.size() > 255)
        return {};
    // Version 1, the first set's profile, compatibility and level, 4-byte
    // lengths, then the counted lists of sets, each behind a 16-bit length.
    const uint8_t* first = m_Sps.data() + sps[0].nBody;
    std::vector<uint8_t> record = {1,        first[1], first[2],
                                   first[3], 0xFF,     uint8_t(0xE0 | sps.size())};
    for (const std::vector<SNal>* list : {&sps, &pps})
        for (const SNal& nal : *list)
            if (nal.nEnd - nal.nBody > 0xFFFF)
                return {};
    const auto append = [&record](const std::vector<uint8_t>& sets, const SNal& nal) {
        const size_t length = nal.nEnd - nal.nBody;
        record.push_back(uint8_t(length >> 8));
        record.push_back(uint8_t(length));
        record.insert(record.end(), sets.begin() + long(nal.nBody), sets.begin() + long(nal.nEnd));
    };
    for (const SNal& nal : sps)
        append(m_Sps, nal);
    record.push_back(uint8_t(pps.size()));
    for (const SNal& nal : pps)
        append(m_Pps, nal);
    return record;
}
