// The decoder stand-in and CH264Decoder on arbitrary chunk bodies. The input
// is cut at every video tag it holds (or taken whole when it holds none); each
// piece becomes the body of one stream-0 chunk whose header gives its true
// size, as the frame buffer hands chunks to the decoder. The stand-in also
// gets the whole input as plain bytes.
#include "engine/h264_decoder.h"
#include "fuzz_input.h"
#include "stream/chunk_format.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

CH264Decoder* g_pDecoder;
std::vector<uint8_t>* g_pChunk;

void DecodeBody(const uint8_t* pBody, size_t nBody, int64_t llTime) {
    std::vector<uint8_t>& chunk = *g_pChunk;
    chunk.assign(kVideoHeaderSize, 0);
    std::memcpy(chunk.data(), "00dcH264", 8);
    const uint32_t nLength = uint32_t(nBody);
    for (int i = 0; i < 4; ++i)
        chunk[size_t(8 + i)] = uint8_t(nLength >> (8 * i));
    for (int i = 0; i < 8; ++i)
        chunk[size_t(16 + i)] = uint8_t(uint64_t(llTime) >> (8 * i));
    chunk.insert(chunk.end(), pBody, pBody + nBody);
    // A picture is converted as the render thread does; later pictures held
    // back by the decoder are asked for too.
    for (int bMore = g_pDecoder->Decode(chunk.data(), int(chunk.size()), llTime); bMore;
         bMore = g_pDecoder->DecodeMore()) {
        const int nWidth = g_pDecoder->GetWidth();
        const int nHeight = g_pDecoder->GetHeight();
        uint8_t* pPicture = g_pDecoder->GetYUV422();
        if (!pPicture || nWidth <= 0 || nHeight <= 0 ||
            size_t(nWidth) * size_t(nHeight) * 2 > g_pDecoder->GetYUV422Size() ||
            nWidth > CH264Decoder::kMaxWidth || nHeight > CH264Decoder::kMaxHeight)
            std::abort();
        // Touch the first and last byte of the picture so that ASan checks
        // that the buffer holds it.
        volatile uint8_t nEdge = pPicture[0] ^ pPicture[size_t(nWidth) * size_t(nHeight) * 2 - 1];
        (void)nEdge;
    }
}

void DecodePlain(const uint8_t* pData, size_t nSize) {
    Hi264DecAttr attr = {};
    attr.uMaxWidthMb = 45;
    attr.uMaxHeightMb = 36;
    attr.uRefFrames = 4;
    const HI264DEC_HANDLE hDecoder = Hi264DecCreate(&attr);
    if (!hDecoder)
        std::abort();
    Hi264DecPicture picture = {};
    int32_t nResult = Hi264DecFrame(hDecoder, pData, uint32_t(nSize), 0, &picture, 0);
    for (int i = 0; i < 64 && nResult == HI264DEC_CALL_AGAIN; ++i)
        nResult = Hi264DecFrame(hDecoder, nullptr, 0, 0, &picture, 0);
    for (int i = 0; i < 64 && nResult != HI264DEC_NO_PICTURE; ++i)
        nResult = Hi264DecFrame(hDecoder, nullptr, 0, 0, &picture, HI264DEC_FLAG_END);
    if (Hi264DecDestroy(hDecoder) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pDecoder = new CH264Decoder;
    g_pChunk = new std::vector<uint8_t>;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize > size_t(CH264Decoder::kInStreamSize))
        return 0;
    // A fresh decoder for every input, so that a finding repeats from its
    // input alone.
    if (!g_pDecoder->DecoderInit())
        std::abort();
    const int nEnd = int(nSize);
    int nKinds = TAG_VIDEO0 | TAG_VIDEO1;
    int nTag = FindChunkTag(pData, 0, nEnd, &nKinds);
    if (nTag < 0) {
        DecodeBody(pData, nSize, 0);
    } else {
        while (nTag >= 0) {
            nKinds = TAG_VIDEO0 | TAG_VIDEO1;
            const int nNext = FindChunkTag(pData, nTag + 1, nEnd, &nKinds);
            const int nPieceEnd = nNext < 0 ? nEnd : nNext;
            const int nBody = nPieceEnd - nTag - kVideoHeaderSize;
            if (nBody > 0)
                DecodeBody(pData + nTag + kVideoHeaderSize, size_t(nBody),
                           VideoChunkTime(pData + nTag));
            nTag = nNext;
        }
    }
    DecodePlain(pData, nSize);
    return 0;
}
