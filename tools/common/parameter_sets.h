#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Keeps the latest H.264 sequence and picture parameter sets of a stream and
// puts them in front of every key frame that does not carry its own, so that
// playback can start at any key frame.
class CParameterSets {
public:
    // Takes the sets from codec extradata, in avcC or Annex B form.
    void TakeExtradata(const uint8_t* pData, size_t nSize);
    // Copies the Annex B access unit to out, with the remembered sets in front
    // when it is a key frame that lacks them; remembers the sets it carries.
    void Complete(const uint8_t* pUnit, size_t nSize, bool bKey, std::vector<uint8_t>& out);
    // Remembers the sets that the Annex B access unit carries.
    void Take(const uint8_t* pUnit, size_t nSize);
    // The remembered sets, sequence then picture, in Annex B form (a
    // container's extradata); empty when either is missing.
    std::vector<uint8_t> AnnexB() const;
    // The same sets as an avcC record (ISO/IEC 14496-15), the extradata of
    // length-prefixed frames; empty when either is missing.
    std::vector<uint8_t> AvcC() const;

private:
    void TakeAnnexB(const uint8_t* pData, size_t nSize, bool* pHasSps, bool* pHasPps);

    std::vector<uint8_t> m_Sps; // Annex B, 4-byte start codes
    std::vector<uint8_t> m_Pps;
};
