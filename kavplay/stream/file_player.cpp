#include "stream/file_player.h"

#include "engine/alloc.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "stream/end_message.h"
#include "stream/stream_demux.h"

#include <new>
#include <system_error>

namespace {

// Longest sleep of a pass that waits for the next frame's time.
constexpr unsigned int kMaxWaitSleepMs = 5;

} // namespace

namespace {

// Milliseconds a pass waits when no frame time is known yet.
constexpr int kNoTimeBackoffMs = 75;

} // namespace

CFilePlayer::CFilePlayer()
    : m_pDemux(nullptr), m_pFile(nullptr), m_llFirstTime(0), m_llLastTime(0), m_llCurTime(0),
      m_hEndWnd(0), m_uEndMsg(0), m_nFileSize(0), m_nFirstChunkPos(0), m_nReadPos(0),
      m_nPlayRate(0), m_bPaused(0), m_bSeeking(0), m_pReadBuf(AllocBuffer(kReadBufSize)),
      m_nReadBufSize(m_pReadBuf ? kReadBufSize : 0), m_nStepMode(0), m_bReadFailed(0) {}

CFilePlayer::~CFilePlayer() {
    Stop();
    if (m_pFile)
        std::fclose(m_pFile);
    FreeBuffer(m_pReadBuf);
}

int CFilePlayer::Play(KV_WINDOW hWnd) {
    if (m_pDemux) {
        Stop();
        return 0;
    }
    m_pDemux = new (std::nothrow) CStreamDemux;
    if (!m_pDemux)
        return 0;
    // Playback goes on without these buffers; it then shows nothing.
    if (m_pDemux->AllocChunkBuf())
        m_pDemux->m_Engine.AllocBuffers();
    if (!m_pDemux->m_Engine.Start(hWnd) || m_hReadThread.joinable()) {
        Stop();
        return 0;
    }
    try {
        m_hReadThread = std::thread(&CFilePlayer::ReaderLoop, this);
    } catch (const std::system_error&) {
        Stop();
        return 0;
    }
    return 1;
}

int CFilePlayer::Stop() {
    if (m_hReadThread.joinable()) {
        m_hStopEvent.Set();
        m_hReadThread.join();
    }
    if (m_pDemux) {
        m_pDemux->m_Engine.Stop();
        delete m_pDemux;
        m_pDemux = nullptr;
    }
    m_PrevFrames.Clear();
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

double CFilePlayer::GetRateFactor() const {
    const int rate = m_nPlayRate;
    if (rate > 0)
        return 2.0 * rate;
    if (rate < 0)
        return 1.0 / (-2.0 * rate);
    return 1.0;
}

int CFilePlayer::SetFileEndMsg(KV_WINDOW hWnd, uint32_t uMsg) {
    m_hEndWnd = hWnd;
    m_uEndMsg = uMsg;
    return 1;
}

int CFilePlayer::ClearBuffers() {
    if (m_pDemux) {
        m_pDemux->m_Engine.m_FrameBuffer.Reset();
        m_pDemux->m_Engine.ClearAudio();
    }
    return 1;
}

int CFilePlayer::GetEngineTimes(int64_t* pCur, int64_t* pNext) {
    if (!m_pDemux)
        return 0;
    m_pDemux->m_Engine.GetFrameTimes(pCur, pNext);
    return 1;
}

int CFilePlayer::GetFrameCount() {
    return m_pDemux ? m_pDemux->m_Engine.m_FrameBuffer.GetFrameCount() : 0;
}

int CFilePlayer::ReadBlock(uint8_t* pBuffer, int* pSize) {
    if (!m_pFile) {
        *pSize = 0;
        return 0;
    }
    // A file that grows while it is played must be read on past an earlier end.
    std::clearerr(m_pFile);
    const int got = int(std::fread(pBuffer, 1, size_t(*pSize), m_pFile));
    *pSize = got;
    m_nReadPos = int(std::ftell(m_pFile));
    m_bReadFailed = got == 0 && m_nReadPos < m_nFileSize;
    return 1;
}

int CFilePlayer::ReadAndFeed(int nSize, int bRestore) {
    if (!m_pReadBuf || !m_pDemux)
        return 0;
    const long pos = std::ftell(m_pFile);
    int got = nSize;
    ReadBlock(m_pReadBuf, &got);
    if (bRestore)
        std::fseek(m_pFile, pos, SEEK_SET);
    if (got < nSize)
        return 0;
    m_pDemux->ResetChunkBuf();
    m_pDemux->AppendAndScan(m_pReadBuf, got);
    return 1;
}

void CFilePlayer::Feed() {
    if (m_pDemux->IsHolding()) {
        m_pDemux->AppendAndScan(nullptr, 0);
        return;
    }
    int got = kReadBlock;
    ReadBlock(m_pReadBuf, &got);
    m_pDemux->AppendAndScan(m_pReadBuf, got);
}

int CFilePlayer::ReaderLoop() {
    uint32_t last = TickCount();
    int empty = 0;
    while (!m_hStopEvent.WaitFor(0))
        ReaderPass(last, empty);
    return 0;
}

void CFilePlayer::ReaderPass(uint32_t& last, int& empty) {
    CAutoLock lock(&m_csLock);
    if (m_bPaused || m_bSeeking) {
        last = TickCount();
        SleepMs(10);
        return;
    }
    int64_t cur = 0, next = 0;
    GetEngineTimes(&cur, &next);
    int span = 0;
    if (cur == 0) {
        ++empty;
    } else {
        empty = 0;
        span = int(uint32_t(next) - uint32_t(cur));
        // A jump of more than 8 s, or back, is paced as if frames were 150 ms apart.
        if (span < 0 || span / 1000 > 8000)
            span = 150000;
        m_llCurTime = cur;
    }
    const int wait = int(float(span) / GetRateFactor());
    const double waitMs = wait * 0.001;
    const uint32_t now = TickCount();
    if (double(TickDiff(now, last)) < waitMs) {
        // The lock is held meanwhile: a step or seek waits at most this long.
        SleepForRest(waitMs - TickDiff(now, last), kMaxWaitSleepMs);
        return;
    }
    last = now;
    const int n = GetFrameCount();
    if (n < 1 && !m_pDemux->IsHolding() && (m_nReadPos == m_nFileSize || m_bReadFailed)) {
        if (const KV_WINDOW wnd = m_hEndWnd)
            PostEndMessage(wnd, m_uEndMsg);
        // Without a frame time there is no interval to repeat the message
        // by: the back-off of passes without a time keeps it from flooding
        // the caller and spinning here.
        if (cur == 0)
            SleepMs(kNoTimeBackoffMs);
        return;
    }
    if (n < 10)
        Feed();
    if (m_nPlayRate == 0 && cur == 0 && empty > 6) {
        DebugOutput("Sleep(NormalSpan/1000)\n");
        SleepMs(kNoTimeBackoffMs);
        if (empty > 10)
            empty = 0;
    }
}

int CFilePlayer::OneByOne(int bBackward) {
    m_bPaused = 1;
    CAutoLock lock(&m_csLock);
    if (!m_pDemux || !m_pReadBuf)
        return 0;
    if (bBackward) {
        ClearBuffers();
        m_nStepMode = 2;
        int64_t time;
        // The file stays on the marker, so that the next step back finds the one before.
        if (FindPrevKeyMarker(&time))
            ReadAndFeed(kReadBlock, 1);
    } else if (m_PrevFrames.OnKeptPicture(m_pDemux->m_Engine)) {
        // After exact steps a step forward goes on from the picture shown.
        ClearBuffers();
        m_pDemux->ResetChunkBuf();
        return m_PrevFrames.Forward(*this);
    } else {
        if (m_nStepMode == 2) {
            ClearBuffers();
            m_pDemux->ResetChunkBuf();
            Feed();
        } else if (GetFrameCount() < 5) {
            Feed();
        }
        m_nStepMode = 1;
    }
    int64_t cur = 0, next = 0;
    GetEngineTimes(&cur, &next);
    if (cur != 0)
        m_llCurTime = cur;
    return 1;
}

int CFilePlayer::PrevFrame() {
    if (!m_pDemux)
        return 0;
    m_bPaused = 1;
    CAutoLock lock(&m_csLock);
    if (!m_pDemux)
        return 0;
    uint32_t shown;
    int64_t time;
    m_pDemux->m_Engine.GetShownPicture(&shown, &time);
    if (shown == 0)
        return 0;
    // Nothing more comes from what the reader had read ahead.
    ClearBuffers();
    m_pDemux->ResetChunkBuf();
    m_nStepMode = 2;
    return m_PrevFrames.Back(*this);
}
