#pragma once

#include "aac_blocks.h"

#include <cstdint>
#include <string>
#include <vector>

// The sound of an export: the G.711 bodies of the audio chunks in, one
// continuous track out, either as they are (A-law or mu-law) or encoded to
// AAC. Audio chunks carry no time stamp; each is held against the frame that
// came before it in the recording: where the sound falls behind that frame by
// more than kSlack (the recording has a gap) silence fills the gap, and a
// chunk that would run ahead of it by more than kSlack beyond the frame
// interval is left out, so that picture and sound stay together.
class CSoundTrack {
public:
    static constexpr int kRate = 8000;
    static constexpr int64_t kSlack = 200000; // microseconds

    CSoundTrack() = default;
    CSoundTrack(const CSoundTrack&) = delete;
    CSoundTrack& operator=(const CSoundTrack&) = delete;

    // Adds the sound stream to `pFormat` (before its header is written) for
    // chunks of `nCoding` (KV_SOUND_ALAW or KV_SOUND_MULAW); bAac encodes it.
    // False with the reason in Error().
    bool Open(AVFormatContext* pFormat, int nCoding, bool bAac);
    // One chunk body that followed the frame at llFrameTime (export time
    // line, microseconds), with llInterval the step to that frame.
    bool Put(const uint8_t* pBody, int nSize, int64_t llFrameTime, int64_t llInterval);
    // Writes what the encoder still holds.
    bool Finish();

    int Coding() const { return m_nCoding; }
    int64_t Samples() const { return m_llSamples; }
    int64_t Dropped() const { return m_nDropped; }
    const std::string& Error() const { return m_Error; }

private:
    bool Append(const uint8_t* pCodes, int nCount);
    bool AppendSilence(int64_t llCount);
    bool WriteGathered();
    bool WritePacket(AVPacket* pPacket);
    bool Fail(const std::string& error);

    AVFormatContext* m_pFormat = nullptr;
    AVStream* m_pStream = nullptr;
    int m_nCoding = -1;
    bool m_bAac = false;
    CAacBlocks m_Aac;
    AvPacketPtr m_pPacket;
    int64_t m_llSamples = 0; // put so far, silence included
    int64_t m_nDropped = 0;
    std::vector<uint8_t> m_Gathered; // G.711 codes not written yet
    std::string m_Error;
};
