// The exported calls of groups of handles that play in step. Each sets the
// calling thread's reason: cleared on entry, set by what fails.
#include "base/last_error.h"
#include "kavplay.h"
#include "stream/file_player.h"
#include "stream/handle_table.h"
#include "stream/play_group.h"

#include <memory>
#include <new>

namespace {

// The group of that value, or null with KV_ERROR_BAD_GROUP set. Clears the
// reason first.
CPlayGroup* GroupOf(KV_GROUP hGroup) {
    SetLastError(KV_ERROR_NONE);
    CPlayGroup* group = CGroupTable::Groups().Find(reinterpret_cast<uintptr_t>(hGroup));
    if (!group)
        SetLastError(KV_ERROR_BAD_GROUP);
    return group;
}

// A group whose calls may wait for its members' threads: not from one of
// them. Null with the reason set otherwise.
CPlayGroup* MovableGroupOf(KV_GROUP hGroup) {
    CPlayGroup* group = GroupOf(hGroup);
    if (group && group->OnMembersThread()) {
        SetLastError(KV_ERROR_OWN_THREAD);
        return nullptr;
    }
    return group;
}

// The player of an open handle, or null with KV_ERROR_BAD_HANDLE set.
CFilePlayer* PlayerOf(KV_HANDLE hPlay) {
    CPlayHandle* handle = CHandleTable::OpenHandles().Find(reinterpret_cast<uintptr_t>(hPlay));
    if (!handle) {
        SetLastError(KV_ERROR_BAD_HANDLE);
        return nullptr;
    }
    return &handle->Player();
}

} // namespace

extern "C" {

KV_API KV_GROUP KV_CALL KV_H264_CreateGroup(void) {
    SetLastError(KV_ERROR_NONE);
    std::unique_ptr<CPlayGroup> group(new (std::nothrow) CPlayGroup);
    if (!group) {
        SetLastError(KV_ERROR_NO_MEMORY);
        return nullptr;
    }
    const uintptr_t value = CGroupTable::Groups().Add(std::move(group));
    if (!value)
        SetLastError(KV_ERROR_NO_MEMORY);
    return reinterpret_cast<KV_GROUP>(value);
}

KV_API int KV_CALL KV_H264_DestroyGroup(KV_GROUP hGroup) {
    if (!MovableGroupOf(hGroup))
        return 0;
    CGroupTable::Groups().Take(reinterpret_cast<uintptr_t>(hGroup)).reset();
    return 1;
}

KV_API int KV_CALL KV_H264_JoinGroup(KV_GROUP hGroup, KV_HANDLE hPlay) {
    CPlayGroup* group = MovableGroupOf(hGroup);
    if (!group)
        return 0;
    CFilePlayer* player = PlayerOf(hPlay);
    if (!player)
        return 0;
    if (player->OnOwnThread())
        return SetLastError(KV_ERROR_OWN_THREAD);
    CPlayGroup* joined = CPlayGroup::Of(*player);
    if (joined == group)
        return 1;
    if (joined)
        return SetLastError(KV_ERROR_OTHER_GROUP);
    return group->Join(*player) ? 1 : SetLastError(KV_ERROR_NO_MEMORY);
}

KV_API int KV_CALL KV_H264_LeaveGroup(KV_HANDLE hPlay) {
    SetLastError(KV_ERROR_NONE);
    CFilePlayer* player = PlayerOf(hPlay);
    if (!player)
        return 0;
    CPlayGroup* group = CPlayGroup::Of(*player);
    if (!group)
        return SetLastError(KV_ERROR_BAD_ARGUMENT);
    if (player->OnOwnThread())
        return SetLastError(KV_ERROR_OWN_THREAD);
    group->Leave(*player);
    return 1;
}

KV_API int KV_CALL KV_H264_GroupPause(KV_GROUP hGroup, int bPause) {
    CPlayGroup* group = GroupOf(hGroup);
    if (!group)
        return 0;
    group->Pause(bPause != 0);
    return 1;
}

KV_API int KV_CALL KV_H264_GroupSetRate(KV_GROUP hGroup, int nRate) {
    CPlayGroup* group = GroupOf(hGroup);
    if (!group)
        return 0;
    return group->SetRate(nRate) ? 1 : SetLastError(KV_ERROR_BAD_ARGUMENT);
}

KV_API int KV_CALL KV_H264_GroupStep(KV_GROUP hGroup, int bBackward) {
    CPlayGroup* group = MovableGroupOf(hGroup);
    if (!group)
        return 0;
    return group->Step(bBackward != 0) ? 1 : SetLastError(KV_ERROR_NO_EARLIER_PICTURE);
}

KV_API int KV_CALL KV_H264_GroupSeek(KV_GROUP hGroup, int64_t llStamp) {
    CPlayGroup* group = MovableGroupOf(hGroup);
    if (!group)
        return 0;
    group->Seek(llStamp);
    return 1;
}

KV_API int KV_CALL KV_H264_GroupGetStamp(KV_GROUP hGroup, int64_t* pllStamp) {
    CPlayGroup* group = GroupOf(hGroup);
    if (!group)
        return 0;
    if (!pllStamp)
        return SetLastError(KV_ERROR_BAD_ARGUMENT);
    *pllStamp = group->Now();
    return 1;
}

KV_API int KV_CALL KV_H264_GroupGetRange(KV_GROUP hGroup, int64_t* pllFirst, int64_t* pllLast) {
    CPlayGroup* group = GroupOf(hGroup);
    if (!group)
        return 0;
    if (!pllFirst || !pllLast)
        return SetLastError(KV_ERROR_BAD_ARGUMENT);
    return group->Range(pllFirst, pllLast) ? 1 : SetLastError(KV_ERROR_BAD_ARGUMENT);
}

KV_API int KV_CALL KV_H264_GetGroupState(KV_HANDLE hPlay) {
    SetLastError(KV_ERROR_NONE);
    CFilePlayer* player = PlayerOf(hPlay);
    if (!player)
        return KV_GROUP_NONE;
    CPlayGroup* group = CPlayGroup::Of(*player);
    if (!group)
        return KV_GROUP_NONE;
    if (player->OnOwnThread())
        return SetLastError(KV_ERROR_OWN_THREAD);
    return group->StateOf(*player);
}

} // extern "C"
