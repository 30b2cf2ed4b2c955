// The exported functions: each tests its handle and forwards.
#include "engine/play_engine.h"
#include "kavplay.h"
#include "platform/debug_output.h"
#include "stream/play_handle.h"

#include <new>
#include <type_traits>

struct KV_PlayHandle : CPlayHandle {};

namespace {

CFilePlayer* PlayerOf(KV_HANDLE hPlay) {
    return hPlay ? hPlay->m_pPlayer : nullptr;
}

// The engine of a playing handle, or null.
CPlayEngine* EngineOf(KV_HANDLE hPlay) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->Engine() : nullptr;
}

} // namespace

extern "C" {

KV_API KV_HANDLE KV_CALL KV_H264_OpenFile(const char* pszPath) {
    KV_PlayHandle* handle = new (std::nothrow) KV_PlayHandle;
    if (!handle)
        return nullptr;
    handle->m_pPlayer = new (std::nothrow) CFilePlayer;
    if (!handle->m_pPlayer || !handle->m_pPlayer->OpenRecording(pszPath)) {
        delete handle;
        return nullptr;
    }
    return handle;
}

KV_API int KV_CALL KV_H264_CloseFile(KV_HANDLE hPlay) {
    if (!PlayerOf(hPlay) || hPlay->m_pPlayer->OnOwnThread())
        return 0;
    hPlay->m_pPlayer->Stop();
    delete hPlay;
    return 1;
}

KV_API int KV_CALL KV_H264_CloseDecoder(KV_HANDLE hPlay) {
    if (!hPlay || (hPlay->m_pPlayer && hPlay->m_pPlayer->OnOwnThread()))
        return 0;
    delete hPlay;
    return 1;
}

KV_API int KV_CALL KV_H264_Play(KV_HANDLE hPlay, KV_WINDOW hWnd) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->Play(hWnd) : 0;
}

KV_API int KV_CALL KV_H264_Stop(KV_HANDLE hPlay) {
    if (CFilePlayer* player = PlayerOf(hPlay))
        player->Stop();
    return 0;
}

KV_API int KV_CALL KV_H264_Pause(KV_HANDLE hPlay, int bPause) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->Pause(bPause) : 0;
}

KV_API int KV_CALL KV_H264_SetPlayRate(KV_HANDLE hPlay, int nRate) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->SetPlayRate(nRate) : 0;
}

KV_API int KV_CALL KV_H264_OneByOne(KV_HANDLE hPlay, int bBackward) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->OneByOne(bBackward) : 0;
}

KV_API int KV_CALL KV_H264_PrevFrame(KV_HANDLE hPlay) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->PrevFrame() : 0;
}

KV_API int KV_CALL KV_H264_SetPlayPos(KV_HANDLE hPlay, float fPercent) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->SetPlayPos(fPercent) : 0;
}

KV_API int KV_CALL KV_H264_GetPlayPos(KV_HANDLE hPlay) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->GetPlayPos() : 0;
}

KV_API int KV_CALL KV_H264_SetFileEndMsg(KV_HANDLE hPlay, KV_WINDOW hWnd, uint32_t uMsg) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->SetFileEndMsg(hWnd, uMsg) : 0;
}

KV_API int KV_CALL KV_H264_GetFileTime(KV_HANDLE hPlay) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->GetFileTime() : 0;
}

KV_API int KV_CALL KV_H264_GetPlayedTime(KV_HANDLE hPlay) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->GetPlayedTime() : 0;
}

KV_API int KV_CALL KV_H264_OpenSound(KV_HANDLE hPlay) {
    CPlayEngine* engine = EngineOf(hPlay);
    return engine ? engine->OpenSound() : 0;
}

KV_API int KV_CALL KV_H264_CloseSound(KV_HANDLE hPlay) {
    CPlayEngine* engine = EngineOf(hPlay);
    return engine ? engine->CloseSound() : 0;
}

KV_API int KV_CALL KV_H264_GetVolume(KV_HANDLE hPlay) {
    CPlayEngine* engine = EngineOf(hPlay);
    return engine ? engine->GetVolume() : 0;
}

KV_API int KV_CALL KV_H264_SetVolume(KV_HANDLE /*hPlay*/, int /*nVolume*/) {
    return 0;
}

KV_API int KV_CALL KV_H264_SetOsdInfo(KV_HANDLE hPlay, int bShow, const char* pszText,
                                      int nPosition) {
    CPlayEngine* engine = EngineOf(hPlay);
    if (!engine)
        return 0;
    // Text the engine refuses leaves the old text; the call still answers 1.
    engine->SetOsdInfo(bShow, pszText, nPosition);
    return 1;
}

KV_API int KV_CALL KV_H264_SetCallBackFrameInfo(KV_HANDLE hPlay, int nUser, FrameInfoCallback pfn) {
    CPlayEngine* engine = EngineOf(hPlay);
    return engine ? engine->SetFrameInfoCallback(nUser, pfn) : 0;
}

KV_API int KV_CALL KV_H264_SetCallBackFrameYUVData(KV_HANDLE hPlay, int nUser,
                                                   FrameYUVDataCallback pfn) {
    CPlayEngine* engine = EngineOf(hPlay);
    return engine ? engine->SetFrameYUVDataCallback(nUser, pfn) : 0;
}

KV_API int KV_CALL KV_H264_CaptureImage(KV_HANDLE hPlay, const char* pszFolder) {
    CFilePlayer* player = PlayerOf(hPlay);
    // A folder too long to keep is refused rather than cut to another folder.
    return player ? player->CaptureImage(pszFolder) : 0;
}

} // extern "C"

// Calls that concern the library as a whole.

static_assert(std::is_same_v<KV_LogCallback, DebugSink>, "the log callback is the platform's sink");
static_assert(KV_LOG_ERROR == kDebugError && KV_LOG_WARNING == kDebugWarning &&
                  KV_LOG_INFO == kDebugInfo && KV_LOG_DEBUG == kDebugDebug,
              "one numbering of the log levels");

extern "C" {

KV_API uint32_t KV_CALL KV_H264_GetVersion(void) {
    return KAVPLAY_VERSION_INT;
}

KV_API int KV_CALL KV_H264_SetLogCallback(KV_LogCallback pfn, int nMaxLevel, void* pUser) {
    return SetDebugSink(pfn, nMaxLevel, pUser) ? 1 : 0;
}

} // extern "C"
