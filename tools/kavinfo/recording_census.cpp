#include "recording_census.h"

#include "stream/chunk_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool CRecordingCensus::Scan(std::FILE* file) {
    // Room for the largest chunk the scanner accepts plus one block, so that a
    // chunk cut by a block boundary is always completed by the next read.
    constexpr int kBlock = 1 << 19;
    constexpr int kCapacity = kMaxVideoChunk + kBlock;
    std::vector<uint8_t> buffer(kCapacity);
    uint8_t* buf = buffer.data();
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    m_nBufStart = 0;
    int len = 0;
    int pos = 0;
    bool atEnd = false;
    while (true) {
        std::memmove(buf, buf + pos, size_t(len - pos));
        m_nBufStart += pos;
        len -= pos;
        pos = 0;
        const size_t want = size_t(kCapacity - len);
        const size_t got = std::fread(buf + len, 1, want, file);
        len += int(got);
        if (got < want) {
            if (std::ferror(file))
                return false;
            atEnd = true;
        }
        while (true) {
            const int idx = len - pos >= 8 ? FindChunkTag(buf, pos, len, nullptr) : -1;
            if (idx < 0) {
                // Keep what could still begin a marker or a tag cut by the block end.
                const int keepFrom = atEnd ? len : std::max(pos, len - (kKeyMarkerSize - 1));
                CountGapUpTo(buf, pos, keepFrom, len, &pos);
                break;
            }
            CountGapUpTo(buf, pos, idx, idx, &pos);
            int size = 0;
            const ChunkVerdict verdict = JudgeChunk(buf + idx, len - idx, &size);
            if (verdict == ChunkVerdict::Partial) {
                if (atEnd) {
                    m_nTruncatedBytes = len - idx;
                    pos = len;
                }
                break;
            }
            if (verdict == ChunkVerdict::False) {
                ++m_nFalseTags;
                m_nUnclaimedBytes += size;
            } else {
                CountChunk(buf + idx, size, m_nBufStart + idx);
            }
            pos = idx + size;
        }
        if (atEnd)
            return true;
    }
}

// Counts the bytes between chunks in [from, to): key-frame markers that start
// there (and end before limit) and everything else as unclaimed.
void CRecordingCensus::CountGapUpTo(const uint8_t* pBuf, int from, int to, int limit, int* pNext) {
    int g = from;
    while (g < to) {
        const int m = FindKeyMarker(pBuf, g, limit, 0);
        if (m < 0 || m >= to)
            break;
        m_nUnclaimedBytes += m - g;
        ++m_nKeyMarkers;
        if (std::memcmp(pBuf + m + 12, "00dc", 4) == 0)
            ++m_nKeyMarkers0;
        g = m + kKeyMarkerSize;
    }
    if (g < to) {
        m_nUnclaimedBytes += to - g;
        g = to;
    }
    *pNext = g;
}

void CRecordingCensus::CountChunk(const uint8_t* pChunk, int size, int64_t pos) {
    int kind;
    if (pChunk[3] == 'c') {
        const int stream = pChunk[1] - '0';
        kind = stream == 0 ? TAG_VIDEO0 : TAG_VIDEO1;
        CStreamCensus& video = m_Video[stream];
        const int64_t time = ReadLE64(pChunk + kVideoTimeOffset);
        if (!m_bSeen[stream]) {
            m_bSeen[stream] = true;
            video.m_llFirstTime = time;
        } else {
            const int64_t step = int64_t(uint64_t(time) - uint64_t(video.m_llLastTime));
            if (step < 0) {
                if (m_nBackwardSteps++ == 0)
                    m_nFirstBackwardPos = pos;
            } else if (step > kJumpLimit) {
                if (m_nJumps++ == 0)
                    m_nFirstJumpPos = pos;
            }
        }
        video.m_llLastTime = time;
        if (stream == 0)
            m_Profile.Take(pChunk + kVideoHeaderSize, size - kVideoHeaderSize, time);
        ++video.m_nChunks;
        video.m_nBytes += size;
    } else {
        kind = TAG_AUDIO;
        const int body = size - kAudioHeaderSize;
        m_nAudioBodyMin = m_Audio.m_nChunks == 0 ? body : std::min(m_nAudioBodyMin, body);
        m_nAudioBodyMax = std::max(m_nAudioBodyMax, body);
        ++m_Audio.m_nChunks;
        m_Audio.m_nBytes += size;
    }
    if (size > m_nLargestSize) {
        m_nLargestSize = size;
        m_nLargestPos = pos;
        m_nLargestKind = kind;
    }
}
