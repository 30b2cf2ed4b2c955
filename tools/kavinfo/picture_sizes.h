#pragma once

#include <cstdint>
#include <vector>

struct AVCodecParserContext;
struct AVCodecContext;

// The picture sizes that a stream's H.264 sequence parameter sets announce,
// read with libavcodec's parser (nothing is decoded), and how many frames
// have pictures larger than the player's decoder takes.
class CPictureSizes {
public:
    CPictureSizes(int nMaxWidth, int nMaxHeight);
    CPictureSizes(const CPictureSizes&) = delete;
    CPictureSizes& operator=(const CPictureSizes&) = delete;
    ~CPictureSizes();

    // One frame (Annex B access unit) at file offset llPos.
    void Take(const uint8_t* pUnit, int nSize, int64_t llPos);

    const int m_nMaxWidth;
    const int m_nMaxHeight;
    int m_nFirstWidth = 0; // of the first frame whose size is known; 0 when none
    int m_nFirstHeight = 0;
    int m_nLargestWidth = 0; // the largest picture (by pixels) of any frame
    int m_nLargestHeight = 0;
    int64_t m_nOverLimit = 0; // frames whose pictures are over the maximum
    int64_t m_nFirstOverPos = -1;

private:
    AVCodecParserContext* m_pParser = nullptr;
    AVCodecContext* m_pContext = nullptr;
    std::vector<uint8_t> m_Padded; // the frame with the zero padding the parser reads into
};
