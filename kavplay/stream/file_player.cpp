#include "stream/file_player.h"

#include "engine/alloc.h"
#include "stream/stream_demux.h"

std::atomic<int> g_nExtraFrames{0};

CFilePlayer::CFilePlayer()
    : m_pDemux(nullptr), m_pFile(nullptr), m_llFirstTime(0), m_llLastTime(0), m_llCurTime(0),
      m_hEndWnd(0), m_uEndMsg(0), m_nFileSize(0), m_nFirstChunkPos(0), m_nReadPos(0),
      m_nPlayRate(0), m_bPaused(0), m_bSeeking(0), m_pReadBuf(AllocBuffer(kReadBufSize)),
      m_nReadBufSize(m_pReadBuf ? kReadBufSize : 0), m_nStepMode(0) {}

CFilePlayer::~CFilePlayer() {
    Stop();
    if (m_pFile)
        std::fclose(m_pFile);
    FreeBuffer(m_pReadBuf);
}

int CFilePlayer::Play(KV_WINDOW /*hWnd*/) {
    return 0;
}

int CFilePlayer::Stop() {
    if (m_hReadThread.joinable()) {
        m_hStopEvent.Set();
        m_hReadThread.join();
    }
    if (m_pDemux) {
        delete m_pDemux;
        m_pDemux = nullptr;
    }
    return 0;
}

int CFilePlayer::Pause(int bPause) {
    m_bPaused = bPause;
    if (m_nStepMode != 0) {
        m_nStepMode = 0;
        SetPlayRate(0);
    }
    return 1;
}

int CFilePlayer::SetPlayRate(int nRate) {
    if (nRate < -4 || nRate > 4)
        return 0;
    m_nPlayRate = nRate;
    if (nRate >= 0)
        g_nExtraFrames = nRate;
    return 1;
}

int CFilePlayer::OneByOne(int /*bBackward*/) {
    m_bPaused = 1;
    CAutoLock lock(&m_csLock);
    if (!m_pDemux || !m_pReadBuf)
        return 0;
    return 0;
}

int CFilePlayer::SetFileEndMsg(KV_WINDOW hWnd, uint32_t uMsg) {
    m_hEndWnd = hWnd;
    m_uEndMsg = uMsg;
    return 1;
}

double CFilePlayer::GetRateFactor() const {
    const int rate = m_nPlayRate;
    if (rate > 0)
        return 2.0 * rate;
    if (rate < 0)
        return 1.0 / (-2.0 * rate);
    return 1.0;
}

int CFilePlayer::ClearBuffers() {
    if (m_pDemux)
        m_pDemux->m_Engine.m_FrameBuffer.Reset();
    return 1;
}
