#pragma once

#include "stream/file_player.h"

// The object behind a caller's handle: owns the player of one recording.
class CPlayHandle {
public:
    CPlayHandle() = default;
    CPlayHandle(const CPlayHandle&) = delete;
    CPlayHandle& operator=(const CPlayHandle&) = delete;
    virtual ~CPlayHandle();

    CFilePlayer* m_pPlayer = nullptr;
};
