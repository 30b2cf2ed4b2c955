#include "stream/file_player.h"

#include "base/alloc.h"
#include "base/last_error.h"
#include "base/stamp_math.h"
#include "base/thread_tag.h"
#include "engine/pacing_clock.h"
#include "engine/play_engine.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "stream/end_message.h"
#include "stream/key_marker_before.h"
#include "stream/reader_budget.h"
#include "stream/stream_demux.h"
#include "stream/untimed_passes.h"

#include <new>
#include <system_error>

namespace {

// Longest sleep of a pass that waits for the next frame's time: the render
// thread's interval, which it waits for, may change meanwhile.
constexpr int64_t kMaxWaitSleepUs = 20000;
// Longest sleep of a paused or seeking reader between two looks.
constexpr unsigned int kPausedNapMs = 100;

// Milliseconds a pass waits when no frame time is known yet.
constexpr unsigned int kNoTimeBackoffMs = 75;

// How far back a seek looks for the key frame of the chunk it lands on: ten
// seconds of 4096 x 2304 at 40 Mbit/s.
constexpr long kKeyFrameReach = 64L << 20;

// How often a paused reader looks whether a clean start needs more frames.
constexpr int64_t kCleanStartPollUs = 2000;

// A pass later than this is not made up.
constexpr int64_t kCatchUpUs = 8000;

} // namespace

CFilePlayer::CFilePlayer()
    : m_hEndWnd(0), m_uEndMsg(0), m_bPaused(0), m_bSeeking(0),
      m_pReadBuf(AllocBuffer(kReadBufSize)), m_bReadFailed(0), m_nStepResumePos(-1) {}

CFilePlayer::~CFilePlayer() {
    Stop();
    FreeBuffer(m_pReadBuf);
}

ERecordingRefusal CFilePlayer::OpenRecording(const char* pszPath) {
    if (!m_pReadBuf)
        return ERecordingRefusal::NoMemory;
    const ERecordingRefusal refusal = m_Recording.Open(pszPath);
    if (refusal == ERecordingRefusal::None)
        m_Position.SetCurTime(m_Recording.FirstTime());
    return refusal;
}

bool CFilePlayer::OnOwnThread() const {
    return ThisThreadTagged(this);
}

int CFilePlayer::SetPlayPos(float fPercent) {
    // On the player's own threads the lock may be held by this very pass of
    // the reader, or by a step that waits for the render thread.
    if (OnOwnThread())
        return FailWith(KV_ERROR_OWN_THREAD);
    if (!(fPercent >= 0.0f && fPercent <= 100.0f))
        return 0;
    m_bSeeking = 1;
    CAutoLock lock(&m_csLock);
    const int target = m_Recording.ShareTarget(fPercent);
    // 64-bit, so that the window around a read position near 2 GiB does not overflow.
    const int64_t readPos = m_Position.ReadPos();
    if (!(readPos - 1024 < target && target < readPos + 1024)) {
        if (m_pDemux)
            m_pDemux->ResetChunkBuf();
        ClearBuffers();
        m_PrevFrames.Clear();
        m_Recording.SeekTo(target);
        m_Position.SetReadPos(target);
        int64_t time = 0;
        int offset = 0;
        if (m_Recording.FindFirstChunk(&time, &offset)) {
            m_Position.SetCurTime(time);
            StartAtKeyFrame();
        }
    }
    m_bSeeking = 0;
    m_hWakeEvent.Set();
    return 1;
}

// The file stands on the video chunk a seek landed on. Reading starts at the
// key frame at or before it, on a decoder started afresh, so that no picture
// is decoded without its references; the key frame is the first picture
// shown. Decoding on to the chunk landed on before showing anything would
// take as long as the group is: up to seconds for long groups of large
// pictures, where the key frame comes at once. Without a marker within
// kKeyFrameReach, reading starts at the chunk itself and nothing is
// shown before the next clean start. Paused, the first whole picture is
// shown as a step would show it.
void CFilePlayer::StartAtKeyFrame() {
    const long landing = m_Recording.Tell();
    const long key = FindKeyMarkerBefore(m_Recording.File(), landing, kKeyFrameReach);
    m_Recording.SeekTo(key >= 0 ? key : landing);
    if (!m_pEngine)
        return;
    m_pEngine->RestartDecoding();
    m_pEngine->SetInputEnded(false);
    m_nCleanStartFed = 0;
    if (m_bPaused)
        FeedCleanStart();
}

// One frame, once the engine has decoded the one fed before without a
// picture: paused, no more than the first whole picture is shown.
void CFilePlayer::FeedCleanStart() {
    if (m_pEngine->CleanStartMisses() != m_nCleanStartFed || GetFrameCount() != 0)
        return;
    Feed(CReaderBudget::OneFrame());
    ++m_nCleanStartFed;
}

int CFilePlayer::GetFileTime() const {
    return m_Recording.LengthSeconds();
}

int CFilePlayer::GetPlayedTime() const {
    return SecondsBetween(m_Position.CurTime(), m_Recording.FirstTime());
}

int CFilePlayer::Play(KV_WINDOW hWnd) {
    // Playing, on one of its own threads: a restart would wait for that thread.
    if (OnOwnThread())
        return FailWith(KV_ERROR_OWN_THREAD);
    if (m_pEngine) {
        Stop();
        return FailWith(KV_ERROR_WAS_PLAYING);
    }
    m_pEngine.reset(new (std::nothrow) CPlayEngine(this, m_Rate.ExtraFrames()));
    if (m_pEngine)
        m_pDemux.reset(new (std::nothrow) CStreamDemux(*m_pEngine, CPlayEngine::kCatchUpFrames));
    if (!m_pDemux) {
        m_pEngine.reset();
        return FailWith(KV_ERROR_NO_MEMORY);
    }
    // Playback goes on without these buffers; it then shows nothing.
    if (m_pDemux->AllocChunkBuf())
        m_pEngine->AllocBuffers();
    if (!m_pEngine->Start(hWnd) || m_hReadThread.joinable()) {
        Stop();
        return FailWith(KV_ERROR_NO_THREAD);
    }
    try {
        m_hReadThread = std::thread(&CFilePlayer::ReaderLoop, this);
    } catch (const std::system_error&) {
        Stop();
        return FailWith(KV_ERROR_NO_THREAD);
    }
    return 1;
}

int CFilePlayer::Stop() {
    // A thread cannot wait for its own end: playback goes on.
    if (OnOwnThread())
        return FailWith(KV_ERROR_OWN_THREAD);
    if (m_hReadThread.joinable()) {
        m_hStopEvent.Set();
        m_hWakeEvent.Set();
        m_hReadThread.join();
    }
    if (m_pEngine) {
        m_pEngine->Stop();
        m_pDemux.reset();
        m_pEngine.reset();
    }
    m_PrevFrames.Clear();
    return 0;
}

int CFilePlayer::Pause(int bPause) {
    m_bPaused = bPause;
    if (!bPause)
        m_hWakeEvent.Set();
    if (m_Rate.EndStepMode())
        m_hWakeEvent.Set();
    return 1;
}

int CFilePlayer::SetPlayRate(int nRate) {
    if (!m_Rate.Set(nRate))
        return 0;
    m_hWakeEvent.Set();
    return 1;
}

int CFilePlayer::SetFileEndMsg(KV_WINDOW hWnd, uint32_t uMsg) {
    m_hEndWnd = hWnd;
    m_uEndMsg = uMsg;
    return 1;
}

int CFilePlayer::ClearBuffers() {
    if (m_pEngine) {
        m_pEngine->ClearFrames();
        m_pEngine->ClearAudio();
    }
    return 1;
}

int CFilePlayer::GetEngineTimes(int64_t* pCur, int64_t* pNext) {
    return m_pEngine ? m_pEngine->GetFrameTimes(pCur, pNext) : 0;
}

int CFilePlayer::CaptureImage(const char* pszDir) {
    if (!m_pDemux)
        return 0;
    // Paused, no picture may come to fulfil a request: the one on screen is
    // written at once, and the answer says whether it was. Before the first
    // picture there is none, and the request waits for one as while playing.
    // The render thread cannot wait for itself: from a callback it is always
    // a request, which the picture under way fulfils.
    CPlayEngine& engine = *m_pEngine;
    if (m_bPaused && pszDir && engine.HasShownPicture() && !OnOwnThread())
        return engine.CaptureShown(pszDir);
    return engine.RequestCapture(pszDir);
}

int CFilePlayer::GetFrameCount() {
    return m_pEngine ? m_pEngine->WaitingFrames() : 0;
}

int CFilePlayer::ReadBlock(uint8_t* pBuffer, int* pSize) {
    if (!m_Recording.IsOpen()) {
        *pSize = 0;
        return 0;
    }
    const int got = m_Recording.Read(pBuffer, *pSize);
    *pSize = got;
    const int readPos = int(m_Recording.Tell());
    m_Position.SetReadPos(readPos);
    m_bReadFailed = got == 0 && readPos < m_Recording.Size();
    return 1;
}

void CFilePlayer::Feed(const CReaderBudget& budget) {
    m_pDemux->SetFeedLimit(budget.nWaiting, budget.nFrames);
    for (int blocks = 0; blocks < budget.nMaxBlocks;) {
        if (m_pDemux->IsHolding()) {
            m_pDemux->AppendAndScan(nullptr, 0);
            if (m_pDemux->IsHolding())
                return;
        }
        if (GetFrameCount() >= budget.nWaiting || m_pDemux->FramesPut() == budget.nFrames)
            return;
        // A block is cut to the room left, so that a chunk of the assembly
        // buffer's full size can be put together; only a chunk larger than
        // that fills it, and a whole block then drops it.
        const int room = m_pDemux->FreeBytes();
        int got = room > 0 && room < kReadBlockSize ? room : kReadBlockSize;
        const int want = got;
        ReadBlock(m_pReadBuf, &got);
        m_pDemux->AppendAndScan(m_pReadBuf, got);
        ++blocks;
        if (got < want)
            return; // the end of the file, for now
    }
}

bool CFilePlayer::FileEnded() {
    return m_bReadFailed || m_EndWatch.Ended(m_Recording.File(), m_Position.ReadPos());
}

void CFilePlayer::Nap(unsigned int nMilliseconds) {
    // The signal is put back for the loop's own test.
    if (m_hStopEvent.WaitFor(nMilliseconds))
        m_hStopEvent.Set();
}

int CFilePlayer::ReaderLoop() {
    TagThisThread(this);
    CPacingClock pacing(kCatchUpUs);
    CUntimedPasses untimed;
    while (!m_hStopEvent.WaitFor(0))
        ReaderPass(pacing, untimed);
    return 0;
}

void CFilePlayer::ReaderPass(CPacingClock& pacing, CUntimedPasses& untimed) {
    CAutoLock lock(&m_csLock);
    // Paused after a seek, frames are fed one at a time until a whole
    // picture has come out (a recovery point takes several).
    const bool bCleanStart =
        m_bPaused && !m_bSeeking && m_pEngine->AwaitsCleanPicture() && !FileEnded();
    if (bCleanStart) {
        FeedCleanStart();
        lock.Unlock();
        m_hWakeEvent.WaitForMicros(kCleanStartPollUs);
        return;
    }
    if (m_bPaused || m_bSeeking) {
        // Nothing to do until woken: the lock is not held meanwhile, so that
        // steps and seeks go ahead at once.
        pacing.Restart();
        lock.Unlock();
        m_hWakeEvent.WaitFor(kPausedNapMs);
        return;
    }
    CPlayEngine& engine = *m_pEngine;
    int64_t cur = 0, next = 0;
    const int timed = GetEngineTimes(&cur, &next);
    int64_t span = 0;
    untimed.Count(timed);
    if (timed) {
        // The render thread's own interval: gaps and stamps that go back, or
        // back and forth, are paced as it paces them.
        span = engine.GetPacedInterval();
        m_Position.SetCurTime(cur);
    }
    // Frames that give no picture yet are fed without waiting, as fast as
    // the render thread takes them; a full buffer is looked at again soon.
    const bool bCatchUp = engine.AwaitsCleanPicture();
    if (bCatchUp && GetFrameCount() >= CReaderBudget::WaitingFor(span)) {
        lock.Unlock();
        m_hWakeEvent.WaitForMicros(kCleanStartPollUs);
        return;
    }
    const int64_t wait = bCatchUp ? 0 : int64_t(double(span) / GetRateFactor());
    const int64_t rest = pacing.UntilDue(wait);
    if (rest > 0) {
        // Outside the lock, so that a step or seek goes ahead at once; a
        // stop, a resume, a new rate or a finished seek cut the wait short.
        lock.Unlock();
        m_hWakeEvent.WaitForMicros(rest < kMaxWaitSleepUs ? rest : kMaxWaitSleepUs);
        return;
    }
    pacing.Tick(wait);
    const bool ended = FileEnded() && !m_pDemux->IsHolding();
    engine.SetInputEnded(ended);
    if (ended && GetFrameCount() < 1 && engine.IsPlayedOut()) {
        if (const KV_WINDOW wnd = m_hEndWnd)
            PostEndMessage(wnd, m_uEndMsg);
        // Without a frame time there is no interval to repeat the message
        // by: the back-off of passes without a time keeps it from flooding
        // the caller and spinning here.
        if (!timed)
            Nap(kNoTimeBackoffMs);
        return;
    }
    if (GetFrameCount() < CReaderBudget::kWaitingMark)
        Feed(timed ? CReaderBudget::ForRate(m_Rate.Get(), span)
                   : CReaderBudget::BeforeFirstPicture());
    if (m_Rate.Get() == 0 && untimed.ShouldBackOff()) {
        DebugOutput("Sleep(NormalSpan/1000)\n");
        Nap(kNoTimeBackoffMs);
        untimed.BackedOff();
    }
}

int CFilePlayer::OneByOne(int bBackward) {
    // A step takes the lock (see SetPlayPos) and may ask the render thread.
    if (OnOwnThread())
        return FailWith(KV_ERROR_OWN_THREAD);
    m_bPaused = 1;
    CAutoLock lock(&m_csLock);
    if (!m_pDemux || !m_pReadBuf)
        return 0;
    // A step feeds the decoder again, whether or not the file had ended.
    m_pEngine->SetInputEnded(false);
    if (bBackward) {
        ClearBuffers();
        m_Rate.SetStepMode(EStepMode::Backward);
        int64_t time;
        // The file stays on the marker, so that the next step back finds the
        // one before; the key frame after it is fed whole, however large.
        if (m_Recording.FindPrevKeyMarker(&time)) {
            const long marker = m_Recording.Tell();
            m_pDemux->ResetChunkBuf();
            Feed(CReaderBudget::OneFrame());
            m_nStepResumePos = m_Recording.Tell() - m_pDemux->HeldBytes();
            m_pDemux->ResetChunkBuf();
            m_Recording.SeekTo(marker);
        }
    } else if (m_PrevFrames.OnKeptPicture(*m_pEngine)) {
        // After exact steps a step forward goes on from the picture shown.
        ClearBuffers();
        m_pDemux->ResetChunkBuf();
        return m_PrevFrames.Forward(StepTarget());
    } else {
        if (m_Rate.StepMode() == EStepMode::Backward) {
            ClearBuffers();
            m_pDemux->ResetChunkBuf();
            // On from the frame after the key frame that the step back showed.
            if (m_nStepResumePos >= 0)
                m_Recording.SeekTo(m_nStepResumePos);
            m_nStepResumePos = -1;
            Feed(CReaderBudget::OneFrame());
        } else if (GetFrameCount() < 5) {
            Feed(CReaderBudget::OneFrame());
        }
        m_Rate.SetStepMode(EStepMode::Forward);
    }
    int64_t cur = 0, next = 0;
    if (GetEngineTimes(&cur, &next))
        m_Position.SetCurTime(cur);
    return 1;
}

int CFilePlayer::PrevFrame() {
    // The step asks the render thread and waits for the reader's pass.
    if (OnOwnThread())
        return FailWith(KV_ERROR_OWN_THREAD);
    if (!m_pDemux)
        return 0;
    m_bPaused = 1;
    CAutoLock lock(&m_csLock);
    if (!m_pDemux)
        return 0;
    CPlayEngine& engine = *m_pEngine;
    uint32_t shown;
    int64_t time;
    if (!engine.GetShownPicture(&shown, &time) || shown == 0)
        return 0;
    // Nothing more comes from what the reader had read ahead; reading goes
    // on from where the step leaves the file, also after the end.
    ClearBuffers();
    m_pDemux->ResetChunkBuf();
    engine.SetInputEnded(false);
    m_Rate.SetStepMode(EStepMode::Backward);
    m_nStepResumePos = -1;
    return m_PrevFrames.Back(StepTarget());
}

SStepTarget CFilePlayer::StepTarget() {
    return {m_Recording, *m_pEngine, m_Position};
}
