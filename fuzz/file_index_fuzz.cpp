// The file index on arbitrary file contents: open, the time and position
// getters, seeks to several percentages, close.
#include "fuzz_input.h"
#include "kavplay.h"

#include <cstdlib>

namespace {

kavfuzz::CInputFile* g_pFile;

// Percentages a user reaches with the position slider, its ends, and the
// refused ones just outside them.
constexpr float kPercents[] = {0.0f, 50.0f, 100.0f, 0.5f, 99.99f, 33.3f, 0.0f, -0.01f, 100.01f};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pFile = new kavfuzz::CInputFile;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (!g_pFile->Write(pData, nSize))
        std::abort();
    const KV_HANDLE hPlay = KV_H264_OpenFile(g_pFile->Path().c_str());
    if (!hPlay)
        return 0;
    KV_H264_GetFileTime(hPlay);
    if (KV_H264_GetPlayedTime(hPlay) != 0 || KV_H264_GetPlayPos(hPlay) != 0)
        std::abort();
    for (float fPercent : kPercents) {
        const int bDone = KV_H264_SetPlayPos(hPlay, fPercent);
        if (bDone != (fPercent >= 0.0f && fPercent <= 100.0f))
            std::abort();
        const int nPos = KV_H264_GetPlayPos(hPlay);
        if (nPos < 0 || size_t(nPos) > nSize)
            std::abort();
        KV_H264_GetPlayedTime(hPlay);
    }
    if (!KV_H264_CloseFile(hPlay))
        std::abort();
    return 0;
}
