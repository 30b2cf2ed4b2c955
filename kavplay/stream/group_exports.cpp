// The exported calls of groups of handles that play in step.
#include "base/last_error.h"
#include "kavplay.h"

extern "C" {

KV_API KV_GROUP KV_CALL KV_H264_CreateGroup(void) {
    SetLastError(KV_ERROR_NO_MEMORY);
    return nullptr;
}

KV_API int KV_CALL KV_H264_DestroyGroup(KV_GROUP /*hGroup*/) {
    return SetLastError(KV_ERROR_BAD_GROUP);
}

KV_API int KV_CALL KV_H264_JoinGroup(KV_GROUP /*hGroup*/, KV_HANDLE /*hPlay*/) {
    return SetLastError(KV_ERROR_BAD_GROUP);
}

KV_API int KV_CALL KV_H264_LeaveGroup(KV_HANDLE /*hPlay*/) {
    return SetLastError(KV_ERROR_BAD_ARGUMENT);
}

KV_API int KV_CALL KV_H264_GroupPause(KV_GROUP /*hGroup*/, int /*bPause*/) {
    return SetLastError(KV_ERROR_BAD_GROUP);
}

KV_API int KV_CALL KV_H264_GroupSetRate(KV_GROUP /*hGroup*/, int /*nRate*/) {
    return SetLastError(KV_ERROR_BAD_GROUP);
}

KV_API int KV_CALL KV_H264_GroupStep(KV_GROUP /*hGroup*/, int /*bBackward*/) {
    return SetLastError(KV_ERROR_BAD_GROUP);
}

KV_API int KV_CALL KV_H264_GroupSeek(KV_GROUP /*hGroup*/, int64_t /*llStamp*/) {
    return SetLastError(KV_ERROR_BAD_GROUP);
}

KV_API int KV_CALL KV_H264_GroupGetStamp(KV_GROUP /*hGroup*/, int64_t* /*pllStamp*/) {
    return SetLastError(KV_ERROR_BAD_GROUP);
}

KV_API int KV_CALL KV_H264_GroupGetRange(KV_GROUP /*hGroup*/, int64_t* /*pllFirst*/,
                                         int64_t* /*pllLast*/) {
    return SetLastError(KV_ERROR_BAD_GROUP);
}

KV_API int KV_CALL KV_H264_GetGroupState(KV_HANDLE /*hPlay*/) {
    SetLastError(KV_ERROR_NONE);
    return KV_GROUP_NONE;
}

} // extern "C"
