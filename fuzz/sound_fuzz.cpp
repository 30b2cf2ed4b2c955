// The sound stand-in's chunk input on arbitrary chunks: the whole input as
// one chunk, then every piece from one audio tag to the next, as the scanner
// would cut them, with the volume read and the queue cleared in between.
#include "kavsound.h"
#include "stream/chunk_format.h"

#include <cstdlib>

namespace {

KV_SOUND_HANDLE g_hSound;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_hSound = KV_OpenKavsound();
    if (!g_hSound)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize > 0x7fffffff)
        return 0;
    const int nEnd = int(nSize);
    KV_InputAudioBuffer(g_hSound, pData, nEnd);
    int nKinds = TAG_AUDIO;
    int nTag = FindChunkTag(pData, 0, nEnd, &nKinds);
    while (nTag >= 0) {
        nKinds = TAG_AUDIO;
        const int nNext = FindChunkTag(pData, nTag + 1, nEnd, &nKinds);
        const int nPiece = (nNext < 0 ? nEnd : nNext) - nTag;
        const int bQueued = KV_InputAudioBuffer(g_hSound, pData + nTag, nPiece);
        // A chunk whose header gives another length than it has is refused.
        if (bQueued && nPiece != AudioChunkSize(pData + nTag))
            std::abort();
        nTag = nNext;
    }
    const int nVolume = KV_KavsoundGetVolume(g_hSound);
    if (nVolume < 0 || nVolume > 100)
        std::abort();
    if (nSize % 2 && !KV_KavsoundClear(g_hSound))
        std::abort();
    return 0;
}
