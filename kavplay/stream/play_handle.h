#pragma once

#include "stream/file_player.h"

// The object behind a caller's handle: owns the player of one recording.
class CPlayHandle {
public:
    CPlayHandle() = default;
    CPlayHandle(const CPlayHandle&) = delete;
    CPlayHandle& operator=(const CPlayHandle&) = delete;
    virtual ~CPlayHandle() = default;

    CFilePlayer& Player() { return m_Player; }

private:
    CFilePlayer m_Player;
};
