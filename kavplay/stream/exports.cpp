// The exported functions: each finds its handle among the open ones, checks
// what it can check itself, and forwards. Each sets the calling thread's
// reason: cleared on entry, set by what fails.
#include "base/last_error.h"
#include "engine/play_engine.h"
#include "kavplay.h"
#include "platform/debug_output.h"
#include "platform/window_message.h"
#include "stream/handle_table.h"
#include "stream/play_group.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace {

uintptr_t ValueOf(KV_HANDLE hPlay) {
    return reinterpret_cast<uintptr_t>(hPlay);
}

// The player of an open handle, or null with KV_ERROR_BAD_HANDLE set. Clears
// the reason first: every call that takes a handle starts here.
CFilePlayer* PlayerOf(KV_HANDLE hPlay) {
    SetLastError(KV_ERROR_NONE);
    CPlayHandle* handle = CHandleTable::OpenHandles().Find(ValueOf(hPlay));
    if (!handle) {
        SetLastError(KV_ERROR_BAD_HANDLE);
        return nullptr;
    }
    return &handle->Player();
}

// The player of an open handle that plays in no group, or null with the
// reason set: a member is moved by its group's calls only.
CFilePlayer* AlonePlayerOf(KV_HANDLE hPlay) {
    CFilePlayer* player = PlayerOf(hPlay);
    if (player && player->GroupPace().Grouped()) {
        SetLastError(KV_ERROR_IN_GROUP);
        return nullptr;
    }
    return player;
}

// The engine of a playing handle, or null with the reason set.
CPlayEngine* EngineOf(KV_HANDLE hPlay) {
    CFilePlayer* player = PlayerOf(hPlay);
    if (!player)
        return nullptr;
    CPlayEngine* engine = player->Engine();
    if (!engine)
        SetLastError(KV_ERROR_NOT_PLAYING);
    return engine;
}

// A call's result: nResult, and when it is 0 the reason nError unless what
// failed inside set a more precise one.
int Answer(int nResult, int nError) {
    return nResult ? nResult : FailWith(nError);
}

// Why OpenFile refuses a file, from the recording's refusal and, for a file
// that cannot be opened, the system's errno.
int OpenError(ERecordingRefusal eRefusal, int nErrno) {
    switch (eRefusal) {
    case ERecordingRefusal::None:
        return KV_ERROR_NONE;
    case ERecordingRefusal::CannotOpen:
        if (nErrno == ENOENT || nErrno == ENOTDIR)
            return KV_ERROR_NO_SUCH_FILE;
        if (nErrno == EFAULT)
            return KV_ERROR_BAD_ARGUMENT;
        return nErrno == ENOMEM ? KV_ERROR_NO_MEMORY : KV_ERROR_NOT_READABLE;
    case ERecordingRefusal::Folder:
        return KV_ERROR_FOLDER;
    case ERecordingRefusal::NotRegularFile:
        return KV_ERROR_NOT_A_FILE;
    case ERecordingRefusal::TooShort:
        return KV_ERROR_TOO_SHORT;
    case ERecordingRefusal::NoMemory:
        return KV_ERROR_NO_MEMORY;
    case ERecordingRefusal::NoVideo:
        return KV_ERROR_NOT_A_RECORDING;
    case ERecordingRefusal::AlreadyOpen:
        break; // a new player has nothing open
    }
    return KV_ERROR_NOT_READABLE;
}

// A snapshot folder the call takes: null (withdrawing), or 1 to
// kMaxCaptureDir characters. An empty one would put the files into "/".
bool IsCaptureFolder(const char* pszFolder) {
    if (!pszFolder)
        return true;
    const size_t len = std::strlen(pszFolder);
    return len > 0 && len <= size_t(kMaxCaptureDir);
}

int Close(KV_HANDLE hPlay) {
    SetLastError(KV_ERROR_NONE);
    CHandleTable& table = CHandleTable::OpenHandles();
    CPlayHandle* open = table.Find(ValueOf(hPlay));
    if (!open)
        return SetLastError(KV_ERROR_BAD_HANDLE);
    // From the handle's own reader or render thread (a callback) the stop
    // would wait for the thread it runs on: the handle stays open.
    if (open->Player().OnOwnThread())
        return SetLastError(KV_ERROR_OWN_THREAD);
    if (CPlayGroup* group = CPlayGroup::Of(open->Player()))
        group->Leave(open->Player());
    std::unique_ptr<CPlayHandle> handle = table.Take(ValueOf(hPlay));
    if (!handle)
        return SetLastError(KV_ERROR_BAD_HANDLE);
    // The reader thread ends before the player's file is closed.
    handle->Player().Stop();
    handle.reset();
    return 1;
}

} // namespace

extern "C" {

KV_API KV_HANDLE KV_CALL KV_H264_OpenFile(const char* pszPath) {
    SetLastError(KV_ERROR_NONE);
    std::unique_ptr<CPlayHandle> handle(new (std::nothrow) CPlayHandle);
    if (!handle) {
        SetLastError(KV_ERROR_NO_MEMORY);
        return nullptr;
    }
    const ERecordingRefusal refusal = handle->Player().OpenRecording(pszPath);
    if (refusal != ERecordingRefusal::None) {
        SetLastError(OpenError(refusal, handle->Player().Recording().OpenErrno()));
        return nullptr;
    }
    const uintptr_t value = CHandleTable::OpenHandles().Add(std::move(handle));
    if (!value)
        SetLastError(KV_ERROR_NO_MEMORY);
    return reinterpret_cast<KV_HANDLE>(value);
}

KV_API int KV_CALL KV_H264_CloseFile(KV_HANDLE hPlay) {
    return Close(hPlay);
}

KV_API int KV_CALL KV_H264_CloseDecoder(KV_HANDLE hPlay) {
    return Close(hPlay);
}

KV_API int KV_CALL KV_H264_Play(KV_HANDLE hPlay, KV_WINDOW hWnd) {
    CFilePlayer* player = PlayerOf(hPlay);
    if (!player)
        return 0;
    // A window id the server does not know would never show a picture; one
    // that cannot be asked about (no server) plays as one that goes later.
    if (hWnd != 0 && WindowExists(hWnd) == 0)
        return SetLastError(KV_ERROR_NO_WINDOW);
    return Answer(player->Play(hWnd), KV_ERROR_NO_THREAD);
}

KV_API int KV_CALL KV_H264_Stop(KV_HANDLE hPlay) {
    if (CFilePlayer* player = PlayerOf(hPlay))
        player->Stop();
    return 0;
}

KV_API int KV_CALL KV_H264_Pause(KV_HANDLE hPlay, int bPause) {
    CFilePlayer* player = AlonePlayerOf(hPlay);
    return player ? player->Pause(bPause) : 0;
}

KV_API int KV_CALL KV_H264_SetPlayRate(KV_HANDLE hPlay, int nRate) {
    CFilePlayer* player = AlonePlayerOf(hPlay);
    return player ? Answer(player->SetPlayRate(nRate), KV_ERROR_BAD_ARGUMENT) : 0;
}

KV_API int KV_CALL KV_H264_OneByOne(KV_HANDLE hPlay, int bBackward) {
    CFilePlayer* player = AlonePlayerOf(hPlay);
    return player ? Answer(player->OneByOne(bBackward), KV_ERROR_NOT_PLAYING) : 0;
}

KV_API int KV_CALL KV_H264_PrevFrame(KV_HANDLE hPlay) {
    CFilePlayer* player = AlonePlayerOf(hPlay);
    if (!player)
        return 0;
    if (!player->Engine())
        return SetLastError(KV_ERROR_NOT_PLAYING);
    return Answer(player->PrevFrame(), KV_ERROR_NO_EARLIER_PICTURE);
}

KV_API int KV_CALL KV_H264_SetPlayPos(KV_HANDLE hPlay, float fPercent) {
    CFilePlayer* player = AlonePlayerOf(hPlay);
    return player ? Answer(player->SetPlayPos(fPercent), KV_ERROR_BAD_ARGUMENT) : 0;
}

KV_API int KV_CALL KV_H264_GetPlayPos(KV_HANDLE hPlay) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->GetPlayPos() : 0;
}

KV_API int KV_CALL KV_H264_SetFileEndMsg(KV_HANDLE hPlay, KV_WINDOW hWnd, uint32_t uMsg) {
    CFilePlayer* player = PlayerOf(hPlay);
    return player ? player->SetFileEndMsg(hWnd, uMsg) : 0;
}

KV_API int KV_CALL KV_H264_SetPlayOffset(KV_HANDLE hPlay, int64_t llOffset) {
    CFilePlayer* player = AlonePlayerOf(hPlay);
    if (!player)
        return 0;
    if (!player->Engine())
        return FailWith(KV_ERROR_NOT_PLAYING);
    return player->SetPlayOffset(llOffset);
}

KV_API int KV_CALL KV_H264_SetNextFile(KV_HANDLE hPlay, const char* pszPath,
                                       int64_t llStartOffset) {
    CFilePlayer* player = PlayerOf(hPlay);
    if (!player)
        return 0;
    if (llStartOffset < 0)
        return FailWith(KV_ERROR_BAD_ARGUMENT);
    int nErrno = 0;
    const ERecordingRefusal refusal = player->SetNextRecording(pszPath, llStartOffset, &nErrno);
    return refusal == ERecordingRefusal::None ? 1 : FailWith(OpenError(refusal, nErrno));
}

KV_API int KV_CALL KV_H264_GetFileName(KV_HANDLE hPlay, char* pszPath, int nSize) {
    CFilePlayer* player = PlayerOf(hPlay);
    if (!player)
        return 0;
    if (nSize < 0 || (nSize > 0 && !pszPath))
        return FailWith(KV_ERROR_BAD_ARGUMENT);
    const std::string path = player->PlayingPath();
    if (nSize > 0) {
        const size_t n = std::min(path.size(), size_t(nSize - 1));
        std::memcpy(pszPath, path.data(), n);
        pszPath[n] = 0;
    }
    return int(path.size());
}

KV_API int KV_CALL KV_H264_GetPlayedStamp(KV_HANDLE hPlay, int64_t* pllStamp) {
    CFilePlayer* player = PlayerOf(hPlay);
    if (!player)
        return 0;
    if (!pllStamp)
        return FailWith(KV_ERROR_BAD_ARGUMENT);
    *pllStamp = player->CurrentStamp();
    return 1;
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
    if (!engine)
        return 0;
    if (engine->IsSoundOpen())
        return SetLastError(KV_ERROR_SOUND_ON);
    return Answer(engine->OpenSound(), KV_ERROR_NO_SOUND_DEVICE);
}

KV_API int KV_CALL KV_H264_CloseSound(KV_HANDLE hPlay) {
    CPlayEngine* engine = EngineOf(hPlay);
    return engine ? Answer(engine->CloseSound(), KV_ERROR_SOUND_OFF) : 0;
}

KV_API int KV_CALL KV_H264_GetVolume(KV_HANDLE hPlay) {
    CPlayEngine* engine = EngineOf(hPlay);
    if (!engine)
        return 0;
    if (!engine->IsSoundOpen())
        return SetLastError(KV_ERROR_SOUND_OFF);
    return engine->GetVolume();
}

KV_API int KV_CALL KV_H264_SetVolume(KV_HANDLE hPlay, int /*nVolume*/) {
    // Nothing to set; only the handle's reason is told.
    PlayerOf(hPlay);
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
    if (!player)
        return 0;
    // A folder too long to keep is refused rather than cut to another folder.
    if (!IsCaptureFolder(pszFolder))
        return SetLastError(KV_ERROR_BAD_ARGUMENT);
    if (!player->Engine())
        return SetLastError(KV_ERROR_NOT_PLAYING);
    return Answer(player->CaptureImage(pszFolder), KV_ERROR_NOT_WRITTEN);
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
    SetLastError(KV_ERROR_NONE);
    return SetDebugSink(pfn, nMaxLevel, pUser) ? 1 : SetLastError(KV_ERROR_BAD_ARGUMENT);
}

KV_API int KV_CALL KV_H264_GetLastError(void) {
    return LastError();
}

KV_API const char* KV_CALL KV_H264_GetErrorText(int nError) {
    return ErrorText(nError);
}

} // extern "C"
