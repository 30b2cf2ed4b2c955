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
#include "stream/reader_wait.h"
#include "stream/stream_demux.h"
#include "stream/untimed_passes.h"

#include <algorithm>
#include <climits>
#include <new>
#include <system_error>

namespace {

// Microseconds a pass waits when no frame time is known yet.
constexpr int64_t kNoTimeBackoffUs = 75000;

// How often a paused reader looks whether a clean start needs more frames.
constexpr int64_t kCleanStartPollUs = 2000;

// A pass later than this is not made up.
constexpr int64_t kCatchUpUs = 8000;

} // namespace

CFilePlayer::CFilePlayer()
    : m_hEndWnd(0), m_uEndMsg(0), m_bPaused(0), m_bSeeking(0),
      m_pReadBuf(AllocBuffer(kReadBufSize)), m_bReadFailed(0), m_nStepResumePos(-1) {
    m_GroupPace.SetReaderWake(&m_hWakeEvent);
}

CFilePlayer::~CFilePlayer() {
    Stop();
    FreeBuffer(m_pReadBuf);
}

ERecordingRefusal CFilePlayer::OpenRecording(const char* pszPath) {
    if (!m_pReadBuf)
        return ERecordingRefusal::NoMemory;
    const ERecordingRefusal refusal = m_Recording.Open(pszPath);
    if (refusal == ERecordingRefusal::None) {
        m_Position.SetCurTime(m_Recording.FirstTime());
        std::lock_guard<std::mutex> lock(m_PathLock);
        m_PlayingPath = m_Recording.Path();
    }
    return refusal;
}

std::string CFilePlayer::PlayingPath() const {
    std::lock_guard<std::mutex> lock(m_PathLock);
    return m_PlayingPath;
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
    const int64_t target = m_Recording.ShareTarget(fPercent);
    const int64_t readPos = m_Position.ReadPos();
    if (!(readPos - 1024 < target && target < readPos + 1024))
        SeekLocked(target);
    m_bSeeking = 0;
    m_hWakeEvent.Set();
    return 1;
}

int CFilePlayer::SetPlayOffset(int64_t llOffset) {
    if (OnOwnThread())
        return FailWith(KV_ERROR_OWN_THREAD);
    m_bSeeking = 1;
    CAutoLock lock(&m_csLock);
    const bool bInside = llOffset >= 0 && llOffset < m_Recording.Size();
    if (bInside)
        SeekLocked(llOffset);
    m_bSeeking = 0;
    m_hWakeEvent.Set();
    return bInside ? 1 : FailWith(KV_ERROR_BAD_ARGUMENT);
}

void CFilePlayer::SeekLocked(int64_t llTarget) {
    if (m_pDemux)
        m_pDemux->ResetChunkBuf();
    ClearBuffers();
    m_PrevFrames.Clear();
    m_ShownStart.Settle();
    m_Recording.SeekTo(llTarget);
    m_Position.SetReadPos(llTarget);
    int64_t time = 0;
    int64_t offset = 0;
    if (m_Recording.FindFirstChunk(&time, &offset)) {
        m_Position.SetCurTime(time);
        StartAtKeyFrame();
    }
}

int CFilePlayer::GetPlayPos() const {
    // The position goes out as an int: past its range it stays at the
    // largest one rather than wrap to a negative or a small offset.
    return int(std::min<int64_t>(m_Position.ReadPos(), INT_MAX));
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
    const int catchUp = key >= 0 ? CatchUpFramesAt(m_Recording.File(), key) : 0;
    m_Recording.SeekTo(key >= 0 ? key : landing);
    if (!m_pEngine)
        return;
    m_pEngine->RestartDecoding(catchUp >= kLongCatchUpFrames);
    m_pEngine->SetInputEnded(false);
    m_nCleanStartFed = 0;
    m_nCleanStartBlind = catchUp;
    if (m_bPaused)
        FeedCleanStart();
}

// One frame, once the engine has decoded the one fed before without a
// picture: paused, no more than the first whole picture is shown. The frames
// before the one a recovery point names cannot give it and go together.
void CFilePlayer::FeedCleanStart() {
    if (m_nCleanStartFed < m_nCleanStartBlind) {
        Feed({CReaderBudget::kWaitingMark, m_nCleanStartBlind - m_nCleanStartFed,
              CReaderBudget::kMaxBlocks});
        m_nCleanStartFed += m_pDemux->FramesPut();
        return;
    }
    if (m_pEngine->CleanStartMisses() != m_nCleanStartFed || GetFrameCount() != 0)
        return;
    Feed(CReaderBudget::OneFrame());
    ++m_nCleanStartFed;
}

int CFilePlayer::GetFileTime() const {
    return m_Recording.LengthSeconds();
}

int CFilePlayer::GetPlayedTime() const {
    const int64_t llCur = m_Position.CurTime();
    return SecondsBetween(llCur, m_ShownStart.FirstFor(llCur, m_Recording.FirstTime()));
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
    if (m_pEngine) {
        m_pEngine->SetReaderEvent(&m_hWakeEvent);
        m_pEngine->SetGroupPace(&m_GroupPace);
        m_pDemux.reset(new (std::nothrow) CStreamDemux(*m_pEngine, CPlayEngine::kCatchUpFrames));
    }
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
    if (!bPause) {
        m_PrevFrames.StopAhead();
        m_hWakeEvent.Set();
    }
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
    // Paused, alone or with its group, no picture may come to fulfil a
    // request: the one on screen is written at once, and the answer says
    // whether it was. Before the first picture there is none, and the request
    // waits for one as while playing.
    // The render thread cannot wait for itself: from a callback it is always
    // a request, which the picture under way fulfils.
    CPlayEngine& engine = *m_pEngine;
    const bool bStill = m_bPaused || (m_GroupPace.Grouped() && m_GroupPace.GroupPaused());
    if (bStill && pszDir && engine.HasShownPicture() && !OnOwnThread())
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
    const int64_t readPos = m_Recording.Tell();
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

ERecordingRefusal CFilePlayer::SetNextRecording(const char* pszPath, int64_t llStartOffset,
                                                int* pErrno) {
    std::unique_ptr<CRecordingFile> pNext;
    if (pszPath) {
        pNext.reset(new (std::nothrow) CRecordingFile);
        if (!pNext)
            return ERecordingRefusal::NoMemory;
        if (const ERecordingRefusal refusal = pNext->Open(pszPath);
            refusal != ERecordingRefusal::None) {
            *pErrno = pNext->OpenErrno();
            return refusal;
        }
    }
    CAutoLock lock(&m_csLock);
    m_pNext = std::move(pNext);
    m_llNextStart = llStartOffset;
    return ERecordingRefusal::None;
}

bool CFilePlayer::GoOnWithNext() {
    if (!m_pNext)
        return false;
    const int64_t llPrevFirst = m_Recording.FirstTime();
    // The bytes of a chunk cut off by the old recording's end go with it.
    m_Recording.Swap(*m_pNext);
    m_pNext.reset();
    m_pDemux->ResetChunkBuf();
    m_PrevFrames.Clear();
    m_EndWatch.Restart();
    m_bReadFailed = 0;
    m_nStepResumePos = -1;
    // Opened, it stands on its first chunk.
    int64_t llFrom = m_Recording.FirstTime();
    if (m_llNextStart > 0) {
        int64_t llChunk = 0;
        m_Recording.SeekTo(m_llNextStart);
        if (!m_Recording.FindFirstChunk(&llFrom, &llChunk))
            llFrom = m_Recording.FirstTime();
        m_Recording.SeekTo(m_llNextStart);
    }
    m_ShownStart.WentOn(llPrevFirst, llFrom);
    m_Position.SetReadPos(m_Recording.Tell());
    std::lock_guard<std::mutex> lock(m_PathLock);
    m_PlayingPath = m_Recording.Path();
    return true;
}

bool CFilePlayer::FileEnded() {
    return m_bReadFailed || m_EndWatch.Ended(m_Recording.File(), m_Position.ReadPos());
}

int CFilePlayer::ReaderLoop() {
    TagThisThread(this);
    CPacingClock pacing(kCatchUpUs);
    CUntimedPasses untimed;
    CReaderWait wait(m_hWakeEvent);
    // The wait is outside the pass's lock, so that a step or seek goes ahead
    // at once.
    while (!m_hStopEvent.WaitFor(0)) {
        ReaderPass(pacing, untimed, wait);
        wait.Wait();
    }
    return 0;
}

void CFilePlayer::ReaderPass(CPacingClock& pacing, CUntimedPasses& untimed, CReaderWait& rest) {
    CAutoLock lock(&m_csLock);
    // Paused after a seek, frames are fed one at a time until a whole
    // picture has come out (a recovery point takes several).
    const bool bCleanStart =
        m_bPaused && !m_bSeeking && m_pEngine->AwaitsCleanPicture() && !FileEnded();
    if (bCleanStart) {
        FeedCleanStart();
        rest.For(kCleanStartPollUs);
        return;
    }
    if (m_bPaused || m_bSeeking) {
        // Nothing to do until a resume or the end of the seek.
        pacing.Restart();
        rest.UntilWoken();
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
        m_ShownStart.Shown(cur);
    }
    if (m_GroupPace.Grouped()) {
        GroupPass(engine, span, rest);
        return;
    }
    // Frames that give no picture yet are fed without waiting, as fast as
    // the render thread takes them; a full buffer is looked at again soon.
    const bool bCatchUp = engine.AwaitsCleanPicture();
    if (bCatchUp && GetFrameCount() >= CReaderBudget::WaitingFor(span)) {
        rest.For(kCleanStartPollUs);
        return;
    }
    const int64_t paced = m_Rate.Get() >= 0 && timed ? m_ReaderSpan.Wait(cur, span) : span;
    const int64_t wait = bCatchUp ? 0 : int64_t(double(paced) / GetRateFactor());
    const int64_t due = pacing.UntilDue(wait);
    if (due > 0) {
        // One sleep until the pass is due; a new rate wakes it.
        rest.For(due);
        return;
    }
    pacing.Tick(wait);
    const bool ended = FileEnded() && !m_pDemux->IsHolding() && !GoOnWithNext();
    engine.SetInputEnded(ended);
    if (ended && GetFrameCount() < 1 && engine.IsPlayedOut()) {
        if (const KV_WINDOW wnd = m_hEndWnd)
            PostEndMessage(wnd, m_uEndMsg);
        // Without a frame time there is no interval to repeat the message
        // by: the back-off of passes without a time keeps it from flooding
        // the caller and spinning here.
        if (!timed)
            rest.For(kNoTimeBackoffUs);
        return;
    }
    if (GetFrameCount() < CReaderBudget::kWaitingMark)
        Feed(timed ? CReaderBudget::ForRate(m_Rate.Get(), span)
                   : CReaderBudget::BeforeFirstPicture());
    if (m_Rate.Get() == 0 && untimed.ShouldBackOff()) {
        DebugOutput("Sleep(NormalSpan/1000)\n");
        rest.For(kNoTimeBackoffUs);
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
        // one before; the key frame after it is fed whole, however large. A
        // recovery point is decoded after the group before it, as exact
        // steps are, and Next frame goes on from its picture.
        if (m_Recording.FindPrevKeyMarker(&time)) {
            const long marker = m_Recording.Tell();
            m_pDemux->ResetChunkBuf();
            if (m_PrevFrames.ShowRecoveryPoint(StepTarget(), marker)) {
                m_nStepResumePos = -1;
                return 1;
            }
            m_Recording.SeekTo(marker);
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
