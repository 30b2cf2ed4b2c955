#pragma once

#include "av_owned.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Encodes a track of G.711 codes to AAC on worker threads, one block of
// frames at a time: AAC encoding costs far more than the rest of an export,
// and blocks can be encoded side by side. Each block's encoder starts a few
// frames before the block and runs a few beyond it on the same sound, and
// only the packets of the block itself are kept, so that the blocks join
// without a seam, as the packets of one encoder over the whole track would.
// Packets go out in order on the caller's thread.
class CAacBlocks {
public:
    // Takes an encoded packet (time base 1/8000); false stops the track.
    using PacketSink = std::function<bool(AVPacket*)>;

    CAacBlocks() = default;
    CAacBlocks(const CAacBlocks&) = delete;
    CAacBlocks& operator=(const CAacBlocks&) = delete;
    ~CAacBlocks();

    // Starts the workers for codes of nCoding (KV_SOUND_ALAW or
    // KV_SOUND_MULAW), encoded as `pModel` is set up (not opened); false with
    // the reason in Error().
    bool Start(int nCoding, const AVCodecContext* pModel, PacketSink sink);
    // Appends codes to the track; writes the packets of the blocks done.
    bool Append(const uint8_t* pCodes, int nCount);
    // Encodes the rest and writes every packet still waiting.
    bool Finish();

    const std::string& Error() const { return m_Error; }

private:
    struct SJob {
        int64_t llFirst = 0; // the sample of codes[0]
        // The block's packets: those from llKeepFrom up to llKeepTo.
        int64_t llKeepFrom = 0;
        int64_t llKeepTo = 0;
        std::vector<uint8_t> codes;
        std::vector<AvPacketPtr> packets;
        std::string error;
        bool bDone = false;
    };

    void Submit(bool bLast);
    void Work();
    void Encode(SJob& job) const;
    bool WriteDone(bool bWait, size_t nKeep);
    bool Fail(const std::string& error);

    int m_nFrame = 0; // samples an AAC frame
    int m_nBitRate = 0;
    int m_nFlags = 0;
    float m_Samples[256] = {}; // each code decoded, as the encoder takes it
    PacketSink m_Sink;
    std::vector<uint8_t> m_Pending; // codes from m_llPendingStart on
    int64_t m_llPendingStart = 0;
    int64_t m_llBlockStart = 0;               // the first sample of the block being gathered
    std::deque<std::unique_ptr<SJob>> m_Jobs; // in track order, until written
    std::mutex m_Mutex;
    std::condition_variable m_Wake; // a job queued, or the end
    std::condition_variable m_Done; // a job done
    std::deque<SJob*> m_Queue;
    bool m_bStop = false;
    std::vector<std::thread> m_Workers;
    std::string m_Error;
};
