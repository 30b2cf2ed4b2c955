#include "stream/play_handle.h"

CPlayHandle::~CPlayHandle() {
    delete m_pPlayer;
    m_pPlayer = nullptr;
}
