// The player's part in a group of handles that play in step.
#include "base/last_error.h"
#include "engine/play_engine.h"
#include "stream/end_message.h"
#include "stream/file_player.h"
#include "stream/key_marker_before.h"
#include "stream/reader_budget.h"
#include "stream/reader_wait.h"
#include "stream/stamp_search.h"
#include "stream/stream_demux.h"

namespace {

// How soon a pass looks again when the frames could not be topped up (the
// file's end for now) and no frame interval is known.
constexpr int64_t kGroupLookUs = 75000;

} // namespace

// The render thread shows the frames by the group's time and wakes the reader
// as it takes each one: a pass tops the frames up and then waits for that, so
// that the reader wakes no more often than frames are taken, and a paused
// group's reader not at all.
//
// The render thread shows a frame once the one after it is in line, or once
// the input has ended: both are told as soon as the pass has put its frames.
void CFilePlayer::GroupPass(CPlayEngine& engine, int64_t llSpan, CReaderWait& rest) {
    const int waiting = CReaderBudget::WaitingFor(llSpan);
    // Also at the end: a seek may have moved reading back from it.
    const bool fed = GetFrameCount() < waiting;
    if (fed)
        Feed(CReaderBudget::ForRate(0, llSpan));
    const bool ended = FileEnded() && !m_pDemux->IsHolding() && !GoOnWithNext();
    engine.SetInputEnded(ended);
    if (fed && m_pDemux->FramesPut() > 0)
        m_GroupPace.WakeRender();
    if (ended && GetFrameCount() < 1 && engine.IsPlayedOut())
        if (const KV_WINDOW wnd = m_hEndWnd)
            PostEndMessage(wnd, m_uEndMsg);
    // At the end the message is sent again on every pass, as it is alone. A
    // pass that could not top the frames up (its blocks ran out, or it went on
    // into the next recording) is followed by the next also while paused.
    const bool topped = GetFrameCount() >= waiting;
    if (ended ? m_GroupPace.GroupPaused() : topped)
        rest.UntilWoken();
    else
        rest.For(llSpan > 0 ? llSpan : kGroupLookUs);
}

int CFilePlayer::SeekToStamp(int64_t llStamp) {
    if (OnOwnThread())
        return FailWith(KV_ERROR_OWN_THREAD);
    m_bSeeking = 1;
    CAutoLock lock(&m_csLock);
    const SStampPlace place = FindStampPlace(m_Recording, llStamp);
    // From its key frame's marker: the search for the chunk a seek lands on
    // sees none in the file's last, short block.
    const long key =
        FindKeyMarkerBefore(m_Recording.File(), long(place.llAtOrBefore), kKeyFrameReach);
    m_GroupPace.Restart();
    SeekLocked(key >= 0 ? key : place.llAtOrBefore);
    m_bSeeking = 0;
    m_hWakeEvent.Set();
    return 1;
}

void CFilePlayer::StayWhereShown() {
    m_bPaused = 1;
    // Held, the render thread takes no frame once it has answered between
    // two of its steps; asked before the lock, whose holder may wait for it.
    m_GroupPace.Hold();
    uint32_t shown;
    int64_t time;
    if (m_pEngine)
        m_pEngine->GetShownPicture(&shown, &time);
    CAutoLock lock(&m_csLock);
    const int64_t taken = m_GroupPace.LastTaken();
    if (m_pEngine && taken != CGroupPace::kNone) {
        // The decoder goes on with the frame after the one it decoded last.
        ClearBuffers();
        m_pDemux->ResetChunkBuf();
        const int64_t after = FindStampPlace(m_Recording, taken).llAfter;
        m_Recording.SeekTo(after);
        m_Position.SetReadPos(after);
        m_pEngine->SetInputEnded(false);
    }
    m_GroupPace.Follow(nullptr, 0);
}

SMemberStamps CFilePlayer::GroupStamps() {
    SMemberStamps member;
    {
        CAutoLock lock(&m_csLock);
        member.llFirst = m_Recording.FirstTime();
        member.llLast = m_Recording.LastTime();
        member.bGoesOn = m_pNext != nullptr;
    }
    member.llShown = m_GroupPace.ShownStamp();
    member.llTaken = m_GroupPace.LastTaken();
    member.llBefore = m_GroupPace.TakenBefore();
    member.llInterval = m_GroupPace.LastInterval();
    member.llAhead = m_GroupPace.AheadStamp();
    return member;
}

int64_t CFilePlayer::ShownStamp() {
    uint32_t shown;
    int64_t time;
    if (m_pEngine && m_pEngine->GetShownPicture(&shown, &time) && shown > 0)
        return time;
    return CurrentStamp();
}

int64_t CFilePlayer::StampAfter(int64_t llStamp) {
    CAutoLock lock(&m_csLock);
    // The reader goes on from where it stood.
    const int64_t resume = m_Recording.Tell();
    const int64_t after = FindStampPlace(m_Recording, llStamp).llAfter;
    int64_t time = CGroupPace::kNone, offset;
    m_Recording.SeekTo(after);
    if (after >= m_Recording.Size() || !m_Recording.FindFirstChunk(&time, &offset))
        time = CGroupPace::kNone;
    m_Recording.SeekTo(resume);
    return time;
}
