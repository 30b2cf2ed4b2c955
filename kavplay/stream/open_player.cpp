#include "stream/open_player.h"

#include "base/last_error.h"
#include "stream/handle_table.h"

CFilePlayer* OpenPlayer(KV_HANDLE hPlay) {
    CPlayHandle* handle = CHandleTable::OpenHandles().Find(reinterpret_cast<uintptr_t>(hPlay));
    if (!handle) {
        SetLastError(KV_ERROR_BAD_HANDLE);
        return nullptr;
    }
    return &handle->Player();
}
