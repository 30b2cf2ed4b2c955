#include "engine/play_engine.h"

#include "base/alloc.h"
#include "base/debug_trace.h"
#include "base/thread_tag.h"
#include "engine/line_doubling.h"
#include "platform/clock.h"

#include <system_error>

namespace {

// Longest sleep between two looks at the clock: whatever changes what is due
// (a frame stored, a stop, a question, a snapshot request) wakes the thread
// at once, so this only bounds a wait that nothing cuts short.
constexpr int64_t kMaxIdleUs = 50000;
// How often a tick that is due but found nothing to show looks again.
constexpr unsigned int kIdlePollMs = 2;
// Looks that found nothing before the thread sleeps until it is woken.
constexpr int kIdlePollsBeforeWait = 10;
// A tick later than this is not made up.
constexpr int64_t kCatchUpUs = 8000;

// Pictures narrower or wider than this never start a playback.
constexpr int kMinFirstWidth = 101;
constexpr int kMaxFirstWidth = CH264Decoder::kMaxWidth;

// The rows a display is made with for pictures of nWidth x nHeight: field
// pictures wider than 400 are shown twice as tall.
int DisplayRows(int nWidth, int nHeight) {
    return ShownHeight(nWidth, nHeight, nWidth > 400, CH264Decoder::kMaxYUV422Size);
}

} // namespace

CPlayEngine::CPlayEngine(const void* pThreadTag, const std::atomic<int>& nExtraFrames)
    : m_bPictureShown(0), m_bStarted(0), m_hWnd(0), m_pFrameData(nullptr),
      m_nFrameDataSize(kFrameDataSize), m_nDisplayHeight(0), m_nFirstTries(0), m_llLastTaken(0),
      m_Pacing(kCatchUpUs, m_Sound.PacingClock()), m_llPacedInterval(0), m_bInputEnded(false),
      m_bDrained(false), m_bStopRequested(false), m_Questions(m_WakeEvent),
      m_Snapshots(m_WakeEvent), m_pThreadTag(pThreadTag), m_nExtraFrames(nExtraFrames) {
    m_FrameBuffer.SetStoredEvent(&m_WakeEvent);
}

CPlayEngine::~CPlayEngine() {
    if (m_pGroup)
        m_pGroup->SetSoundClock(nullptr);
    Stop();
    CloseAudioHandle();
    FreeBuffer(m_pFrameData);
}

// In a group, the group's time keeps the pace of the sound while it is open.
int CPlayEngine::OpenSound() {
    const int opened = m_Sound.Open();
    if (opened && m_pGroup)
        m_pGroup->SetSoundClock(&m_Sound.PacingClock());
    return opened;
}

int CPlayEngine::CloseSound() {
    if (m_pGroup)
        m_pGroup->SetSoundClock(nullptr);
    return m_Sound.Close();
}

int CPlayEngine::AllocBuffers() {
    if (!m_FrameBuffer.Alloc(kFrameBufferSize))
        return 0;
    FreeBuffer(m_pFrameData);
    m_pFrameData = AllocBuffer(size_t(m_nFrameDataSize));
    if (m_pFrameData)
        return 1;
    // Frames that nothing can take would hold the end of the file back for
    // ever: without the take buffer none is stored.
    m_FrameBuffer.Alloc(0);
    return 0;
}

int CPlayEngine::Start(KV_WINDOW hWnd) {
    if (m_bStarted)
        return 0;
    if (m_pGroup)
        m_pGroup->SetRenderWake(&m_WakeEvent);
    m_FrameBuffer.Reset();
    m_hWnd = hWnd;
    m_Decoder.DecoderInit(); // without a decoder no picture comes, but playback runs
    m_bStarted = 1;
    if (m_hRenderThread.joinable())
        return 0;
    m_bStopRequested = false;
    m_Snapshots.Open();
    try {
        m_hRenderThread = std::thread(&CPlayEngine::RenderLoop, this);
    } catch (const std::system_error&) {
        return 0;
    }
    m_ReadyEvent.Wait();
    return 1;
}

int CPlayEngine::Stop() {
    if (!m_bStarted)
        return 0;
    int stopped = 0;
    if (m_hRenderThread.joinable()) {
        // The render thread is never killed: it finishes its step and ends,
        // so nothing it uses is left locked or freed under it.
        m_bStopRequested = true;
        m_Snapshots.Close();
        m_WakeEvent.Set();
        m_hRenderThread.join();
        stopped = 1;
    }
    if (m_pGroup)
        m_pGroup->SetRenderWake(nullptr);
    m_bStarted = 0;
    m_bPictureShown = 0;
    m_bShownInPlanes = false;
    return stopped;
}

void CPlayEngine::SetInputEnded(bool bEnded) {
    if (!bEnded)
        m_bDrained = false;
    const bool bNews = bEnded && !m_bInputEnded;
    m_bInputEnded = bEnded;
    // The decoder's held pictures are drained at once.
    if (bNews)
        m_WakeEvent.Set();
}

// The input has ended and a frame taken since gave no picture: the decoder
// is still to be drained, which no wake would ask for again.
bool CPlayEngine::DrainPending() const {
    return m_bInputEnded && !m_bDrained;
}

bool CPlayEngine::IsPlayedOut() const {
    return m_bInputEnded && m_bDrained && m_FrameBuffer.GetFrameCount() == 0;
}

int CPlayEngine::GetShownPicture(uint32_t* pCount, int64_t* pTime) {
    SShownPictures answer;
    if (!AskRenderThread(nullptr, &answer))
        return 0;
    *pCount = answer.nCount;
    *pTime = answer.llTime;
    return 1;
}

int CPlayEngine::ShowKeptPicture(const SKeptPicture& picture, uint32_t* pShownCount) {
    SShownPictures answer;
    if (!AskRenderThread(&picture, &answer))
        return 0;
    *pShownCount = answer.nCount;
    return 1;
}

int CPlayEngine::AskRenderThread(const SKeptPicture* pKept, SShownPictures* pAnswer) {
    return m_hRenderThread.joinable() && m_Questions.Ask(pKept, kShownWaitMs, pAnswer);
}

// The answer as it stands between the steps: the render thread goes on
// presenting once it is given.
SShownPictures CPlayEngine::AnswerBetweenSteps(const SKeptPicture* pKept) {
    if (pKept)
        PresentKept(*pKept);
    return m_Shown.Pictures();
}

void CPlayEngine::PresentKept(const SKeptPicture& kept) {
    // Pictures the decoder still holds from before the step would come out
    // once playback goes on; it goes on from a key frame, so they are dropped.
    while (m_Decoder.Drain()) {
    }
    m_Pending.Clear();
    const int w = kept.nWidth, h = kept.nHeight;
    FitDisplay(w, h);
    const int shown = ShownHeight(w, h, w >= 500, CH264Decoder::kMaxYUV422Size);
    const bool bDoubleForDisplay = DoublesForDisplay(w, h, shown);
    const int rows = bDoubleForDisplay ? 2 * h : shown;
    uint8_t* picture = m_Decoder.GetOutputBuffer(size_t(w) * size_t(rows) * 2);
    if (!picture)
        return;
    ConvertToUyvy(kept.Planes(), picture);
    m_Callbacks.FrameTaken(kept.llTime);
    PresentShown(NoteShown(picture, w, h, shown), w, h, shown, bDoubleForDisplay);
    m_Shown.SetTime(kept.llTime);
    m_llLastTaken = kept.llTime;
    m_Clock.Update(kept.llTime, 0);
}

void CPlayEngine::RenderLoop() {
    TagThisThread(m_pThreadTag);
    m_ReadyEvent.Set();
    m_Pacing.Restart();
    int idle = 0; // ticks in a row that found nothing
    while (!m_bStopRequested) {
        ServeOtherThreads();
        const int64_t interval = PacedInterval();
        // After a restart the frames up to a clean start wait for no tick:
        // they show nothing, and the first picture at the new place is due.
        // Such a tick paces the next from its own end, as a first picture.
        // In a group every frame waits for the group's time.
        const bool unpaced = AwaitsCleanPicture() && !Grouped();
        if (!unpaced && !WaitUntilDue(interval))
            continue;
        const bool first = !m_bPictureShown || unpaced;
        // Lateness is measured where the tick began: steps that take long
        // (large pictures) must not push every later tick back.
        const int64_t began = m_Pacing.NowUs();
        const int worked = RunTick();
        // This tick and the one before found a picture: whatever made it late
        // was this thread's own.
        const bool keptUp = worked && idle == 0;
        idle = worked ? 0 : idle + 1;
        RestAfterTick(worked, idle, first, keptUp, interval, began);
        if (worked)
            NoteShownOnSoundClock();
    }
    // X and GL resources go on the thread that made and used them.
    m_Display.Release();
}

// Between two steps, no picture under way: the picture on screen drawn again
// where the window lost it, a capture of it, then a question of another thread.
void CPlayEngine::ServeOtherThreads() {
    RedrawIfLost();
    m_Snapshots.ServeShown([this](const char* dir) { return SaveShownSnapshot(dir); });
    m_Questions.ServeBetweenSteps(
        [this](const SKeptPicture* kept) { return AnswerBetweenSteps(kept); });
}

// A paused picture stays on screen through exposures, resizes and full screen:
// the decoder's planes or the picture buffer hold what was drawn last until
// the next one.
void CPlayEngine::RedrawIfLost() {
    if (!m_bPictureShown || !m_hWnd || !m_Display.TakeRedraw())
        return;
    if (m_bShownInPlanes && m_Decoder.HasPicture() && m_Display.TakesPlanar())
        m_Display.DrawPlanar(m_Decoder.GetPlanes());
    else if (HoldShown())
        m_Display.Draw(m_Decoder.GetYUV422Buffer());
}

// True when a tick is due; otherwise sleeps towards it (woken early by
// whatever may change what is due) and gives false.
bool CPlayEngine::WaitUntilDue(int64_t interval) {
    const int64_t wait = Grouped() ? UntilGroupDue() : m_Pacing.UntilDue(interval);
    if (wait <= 0)
        return true;
    if (wait == CGroupClock::kNever)
        SleepUntilWoken(); // a paused group: its calls wake the thread
    else
        m_WakeEvent.WaitForMicros(wait < kMaxIdleUs ? wait : kMaxIdleUs);
    return false;
}

// Until the frame next in line is due by the group's time. With none in
// line nothing is due before a frame is stored (which wakes the thread), but
// for the pictures the decoder holds at the end. Nor is one due before the
// frame after it is in line (the reader wakes the thread then): whether its
// picture is shown at all, or passed over on the way to the group's time
// (after a seek, or late), depends on that frame's stamp.
int64_t CPlayEngine::UntilGroupDue() {
    int64_t next, held;
    const bool bHeld = m_Pending.Earliest(&held);
    if (!m_FrameBuffer.PeekTime(&next)) {
        if (!m_bInputEnded)
            return CGroupClock::kNever;
        return bHeld ? m_pGroup->UntilDue(held) : 0;
    }
    m_pGroup->Ahead(next);
    if (!NextFrameKnown())
        return CGroupClock::kNever;
    // A decoder that holds pictures back gives out the earliest of them
    // when it decodes the next frame: that picture's stamp is what is due.
    return m_pGroup->UntilDue(bHeld && held < next ? held : next);
}

// In a group whose time went back since the frame was found due (a seek
// under way, which starts the decoder afresh), a picture that falls due at
// llDue is not shown now.
bool CPlayEngine::BeforeGroupTime(int64_t llDue) const {
    return Grouped() && m_pGroup->UntilDue(llDue) > 0;
}

bool CPlayEngine::PictureBeforeGroupTime() const {
    int64_t time;
    return m_Decoder.GetPictureTime(&time) && BeforeGroupTime(m_Pending.DueOf(time));
}

// In a group, the frame taken next has the one after it in line, or is the
// last: its picture is passed over when that one is due too.
bool CPlayEngine::NextFrameKnown() const {
    return !Grouped() || m_bInputEnded || m_FrameBuffer.GetFrameCount() >= 2;
}

// The stamp of the picture after the one that decoding the frame taken last
// gives out: the next frame's (llNextTime, 0 when none is known), or that of
// a picture the decoder holds back from before.
int64_t CPlayEngine::NextPictureStamp(int64_t llNextTime) const {
    int64_t held;
    return m_Pending.SecondEarliest(&held) && (llNextTime == 0 || held < llNextTime) ? held
                                                                                     : llNextTime;
}

void CPlayEngine::NotePictureOut() {
    int64_t time;
    if (m_Decoder.GetPictureTime(&time))
        m_Pending.Out(time, &m_llPictureDue);
    else
        m_llPictureDue = m_llLastTaken;
}

// One paced tick: a render step and the extra steps of a fast rate.
int CPlayEngine::RunTick() {
    int worked = RenderStep();
    for (int extra = 0; extra < m_nExtraFrames && !m_bStopRequested; ++extra)
        worked |= RenderStep();
    return worked;
}

// A tick that found nothing stays due: the next frame is shown as soon as it
// comes. The first picture's interval runs from when it was shown; every
// later tick is measured from when it was due. Lateness beyond the allowance
// is made up only in a run of ticks that found their pictures: a player that
// fell behind by its own work (a slow picture, a late wake) shows the next
// ones at once until it is back on the stamps' time, while one that waited
// for frames (paused, a slow rate, a starved reader) goes on from now. Once
// nothing has been held for a while (paused, or the file at its end) the
// thread sleeps until it is woken (a frame stored into the empty buffer, a
// stop, a question between steps, a snapshot of the shown picture, the end of
// the input) and not before, so that an idle playback costs nothing and a
// frame is still shown as soon as it comes; short gaps keep the short looks,
// which let a tick of a fast rate find its frames together.
void CPlayEngine::RestAfterTick(int worked, int idle, bool first, bool keptUp, int64_t interval,
                                int64_t began) {
    if (!worked && idle > kIdlePollsBeforeWait && m_FrameBuffer.GetFrameCount() == 0 &&
        !DrainPending())
        SleepUntilWoken();
    else if (!worked)
        m_WakeEvent.WaitFor(kIdlePollMs);
    else if (first)
        m_Pacing.Restart();
    else {
        m_Interval.Ticked(interval);
        if (keptUp)
            m_Pacing.TickKeptUp(interval);
        else
            m_Pacing.TickBegun(interval, began);
    }
}

// With a picture on screen the window's news wakes the thread too, so that
// the picture is drawn again when the window loses it.
void CPlayEngine::SleepUntilWoken() {
    const int nFd = m_bPictureShown ? m_Display.EventFd() : -1;
    if (nFd >= 0)
        m_WakeEvent.WaitOrReadable(nFd);
    else
        m_WakeEvent.Wait();
}

// The sound is placed by when the frame taken last was due; in a group, by
// when the picture shown fell due by the group's time, which runs on this
// clock while the sound is open.
void CPlayEngine::NoteShownOnSoundClock() {
    int64_t cur, next, since;
    if (Grouped()) {
        const int64_t now = m_Sound.PacingClock().NowUs();
        const bool atPace = m_pGroup->SinceDue(m_llPictureDue, &since);
        m_Sound.Sync().NoteShown(m_llPictureDue, atPace ? now - since : now, atPace);
    } else if (GetFrameTimes(&cur, &next))
        m_Sound.Sync().NoteShown(cur, m_Pacing.MarkUs(), m_nExtraFrames == 0);
}

int64_t CPlayEngine::PacedInterval() {
    int64_t cur, next;
    if (!GetFrameTimes(&cur, &next))
        return m_llPacedInterval = 0;
    // A first picture taken while no other frame waited has no next time
    // yet: the next frame, once it has come, gives it.
    int64_t waiting;
    if (next == cur && m_FrameBuffer.PeekTime(&waiting))
        next = waiting;
    const int64_t interval = m_Interval.Interval(cur, next);
    m_llPacedInterval = interval;
    return interval;
}

int CPlayEngine::RenderStep() {
    RestartIfAsked();
    if (!m_bPictureShown) {
        m_bPictureShown = FirstPictureStep();
        return m_bPictureShown;
    }
    const int n = m_FrameBuffer.GetFrameCount();
    int worked = n > 0 ? NextPictureStep() : DrainStep();
    // The frames of a clean start that give no picture yet take no tick.
    while (m_bAwaitingClean && m_FrameBuffer.GetFrameCount() > 0 && NextFrameKnown() &&
           !m_bStopRequested)
        worked |= NextPictureStep();
    if (n > kCatchUpFrames)
        worked |= NextPictureStep();
    return worked;
}

int CPlayEngine::TakeFrame(int* pLen, int64_t* pTime, int64_t* pNextTime) {
    // Cleared first: the reader must not see the recording played out while
    // a frame is on its way to the screen.
    m_bDrained = false;
    uint32_t tag;
    if (!m_pFrameData ||
        !m_FrameBuffer.GetFrame(m_pFrameData, m_nFrameDataSize, pLen, &tag, pTime, pNextTime)) {
        if (m_bInputEnded && m_FrameBuffer.GetFrameCount() == 0 && !m_pFrameData)
            m_bDrained = true; // without a take buffer nothing is ever shown
        return 0;
    }
    m_llLastTaken = *pTime;
    const SPictureOrder order = m_Order.Take(m_pFrameData, *pLen);
    // Only a group asks when the pictures held fall due; joining restarts
    // the decoder, which empties them.
    if (Grouped())
        m_Pending.Add(*pTime, order.nReorderDepth > 0);
    if (m_pGroup) {
        m_pGroup->Taken(*pTime);
        m_pGroup->WakeReader();
    }
    if (m_bPaceRestart.exchange(false))
        m_Interval.Reset();
    m_Interval.Add(*pTime, order);
    // A frame put after a restart was asked for must meet a fresh decoder.
    RestartIfAsked();
    return 1;
}

void CPlayEngine::RestartDecoding(bool bLongCatchUp) {
    m_bLongCatchUp = bLongCatchUp;
    m_nCleanStartMisses = 0;
    m_bRestartAsked = true;
    m_WakeEvent.Set();
}

// The pictures still held come out unshown; the drain's end leaves the
// decoder waiting for a clean start, as a new one would.
void CPlayEngine::RestartIfAsked() {
    if (!m_bRestartAsked.exchange(false))
        return;
    HoldShown();
    while (m_Decoder.Drain()) {
    }
    // The picture on screen is held in the UYVY buffer, which a new
    // instance keeps.
    m_Decoder.SetFrameThreads(m_bLongCatchUp ? kCatchUpThreads : 0);
    m_Pending.Clear();
    m_bAwaitingClean = true;
    if (m_pReaderEvent)
        m_pReaderEvent->Set();
}

void CPlayEngine::NoteMiss(int nLen) {
    DebugTrace("CPlayEngine: frame of %d bytes gave no picture\n", nLen);
    if (!m_bAwaitingClean)
        return;
    ++m_nCleanStartMisses;
    // A reader that feeds a clean start a frame at a time feeds the next.
    if (m_pReaderEvent)
        m_pReaderEvent->Set();
}

int CPlayEngine::DrainStep() {
    if (!m_bInputEnded)
        return 0;
    // Once drained, the decoder holds no picture: the one on screen is kept.
    HoldShown();
    if (m_Decoder.Drain()) {
        PresentUnless(Overtaken(NextPictureStamp(0)));
        return 1;
    }
    m_Pending.Clear();
    m_bDrained = true;
    return 0;
}

int CPlayEngine::FirstPictureStep() {
    int len = 0;
    int64_t t = 0, tn = 0;
    bool picture;
    if (TakeFrame(&len, &t, &tn)) {
        ++m_nFirstTries;
        // A decoder may still hold a picture of earlier input; from the second
        // try on it is asked first and the frame just taken is not decoded.
        picture =
            (m_nFirstTries > 1 && m_Decoder.DecodeMore()) || m_Decoder.Decode(m_pFrameData, len, t);
    } else {
        // A recording that ended before its first picture came out of the
        // decoder (one picture of a reordered stream) still shows it.
        if (!m_bInputEnded || m_FrameBuffer.GetFrameCount() != 0)
            return 0;
        picture = m_nFirstTries > 0 && m_Decoder.Drain();
        if (!picture) {
            m_bDrained = true;
            return 0;
        }
        t = m_llLastTaken;
    }
    if (!picture) {
        NoteMiss(len);
        return 0;
    }
    // In a group, decoding on to a picture due later shows none before it.
    const bool overtaken = Overtaken(NextPictureStamp(tn));
    NotePictureOut();
    if (overtaken)
        return 0;
    const int w = m_Decoder.GetWidth(), h = m_Decoder.GetHeight();
    if (w < kMinFirstWidth || w > kMaxFirstWidth)
        return 0;
    const int shown = DisplayRows(w, h);
    if (m_hWnd && !m_Display.Create(m_hWnd, w, shown))
        return 0;
    // A picture that cannot be held starts nothing.
    uint8_t* picture422 = ConvertShown(shown, shown);
    if (!picture422)
        return 0;
    m_nDisplayHeight = shown;
    if (m_hWnd)
        m_Display.Draw(picture422);
    m_Callbacks.PictureShown(w * shown, picture422);
    ClearAudio();
    m_Clock.Update(t, tn);
    m_bAwaitingClean = false;
    // A reader backing off while no frame had a time feeds the next at once.
    if (m_pReaderEvent)
        m_pReaderEvent->Set();
    return 1;
}

int CPlayEngine::NextPictureStep() {
    if (m_Decoder.DecodeMore()) {
        PresentUnless(false);
        return 1;
    }
    int len;
    int64_t t = 0, tn = 0;
    if (!TakeFrame(&len, &t, &tn))
        return 0;
    m_Callbacks.FrameTaken(t);
    int64_t due;
    const bool overtaken =
        Overtaken(NextPictureStamp(tn)) || (m_Pending.Earliest(&due) && BeforeGroupTime(due));
    // The picture on screen stays what a redraw or a capture gets, also once
    // the decoder has given one that is not shown.
    if (overtaken)
        HoldShown();
    if (!m_Decoder.Decode(m_pFrameData, len, t))
        NoteMiss(len);
    else
        PresentUnless(overtaken);
    m_Clock.Update(t, tn);
    return 1;
}

// The decoder's picture, unless it is passed over (in a group: the one after
// it is due too, or the group's time went back before it).
void CPlayEngine::PresentUnless(bool bPassedOver) {
    if (bPassedOver || PictureBeforeGroupTime()) {
        NotePictureOut();
        m_bAwaitingClean = false; // decoded for the pictures after it, not shown
    } else
        Present();
}

// Converts the decoder's picture and, where it is shown twice as tall, fills
// the rows below with each converted row repeated; notes what is on screen.
uint8_t* CPlayEngine::ConvertShown(int nShownHeight, int nRows) {
    uint8_t* picture = m_Decoder.GetYUV422(nRows);
    if (!picture)
        return nullptr;
    NoteShownTime();
    return NoteShown(picture, m_Decoder.GetWidth(), m_Decoder.GetHeight(), nShownHeight);
}

// The stamp of the picture itself, which with reordered pictures is not the
// stamp of the frame taken last.
void CPlayEngine::NoteShownTime() {
    int64_t time;
    if (!m_Decoder.GetPictureTime(&time))
        time = m_llLastTaken;
    m_Shown.SetTime(time);
    // The group's rules go by when it fell due.
    if (m_pGroup)
        m_pGroup->Shown(m_llPictureDue);
}

uint8_t* CPlayEngine::NoteShown(uint8_t* pPicture, int nWidth, int nHeight, int nShownHeight) {
    if (nShownHeight == 2 * nHeight)
        DoubleLines(pPicture, 2 * nWidth, nHeight);
    m_Shown.Note(nWidth, nShownHeight);
    m_bShownInPlanes = false;
    return pPicture;
}

// Whether the decoder's picture goes to the window from its planes: nothing
// asks for its UYVY conversion now (a picture callback, a text painted into
// it, doubled lines) and the display takes planes, or there is no window.
bool CPlayEngine::DrawsFromPlanes(int h, int shown, bool bDoubleForDisplay) {
    return shown == h && !bDoubleForDisplay && !m_Callbacks.WantsPictures() &&
           (!m_hWnd || m_Display.TakesPlanar());
}

// Presents the decoder's picture unconverted; a snapshot asked for it has it
// converted then.
void CPlayEngine::PresentPlanes() {
    NoteShownTime();
    m_Shown.Note(m_Decoder.GetWidth(), m_Decoder.GetHeight());
    m_bShownInPlanes = true;
    m_Snapshots.ServeNext([this](const char* dir) { SaveShownSnapshot(dir); });
    if (m_hWnd)
        m_Display.DrawPlanar(m_Decoder.GetPlanes());
}

// The UYVY buffer holds the picture presented last, converted now where it
// went to the window from the decoder's planes (which the decoder keeps
// until it hands out another picture): false when the buffer cannot be had.
bool CPlayEngine::HoldShown() {
    if (m_bShownInPlanes && m_Decoder.HasPicture() && m_Decoder.GetYUV422())
        m_bShownInPlanes = false;
    return !m_bShownInPlanes;
}

void CPlayEngine::Present() {
    NotePictureOut();
    m_bAwaitingClean = false;
    const int w = m_Decoder.GetWidth(), h = m_Decoder.GetHeight();
    FitDisplay(w, h);
    const int shown = ShownHeight(w, h, w >= 500, CH264Decoder::kMaxYUV422Size);
    const bool bDoubleForDisplay = DoublesForDisplay(w, h, shown);
    if (DrawsFromPlanes(h, shown, bDoubleForDisplay)) {
        PresentPlanes();
        return;
    }
    uint8_t* picture = ConvertShown(shown, bDoubleForDisplay ? 2 * h : shown);
    if (picture)
        PresentShown(picture, w, h, shown, bDoubleForDisplay);
}

// A picture of another size than the display's (a new sequence, from its key
// frame on) has the display made again for its size, as the first picture
// had, before anything of it is drawn: drawn at the old size its rows would
// be cut and sheared. A failed remake draws nothing until the size changes
// again, rather than trying once a picture.
void CPlayEngine::FitDisplay(int w, int h) {
    const int rows = DisplayRows(w, h);
    if (!m_hWnd || m_Display.Fits(w, rows))
        return;
    if (!m_Display.Create(m_hWnd, w, rows))
        DebugTrace("CPlayEngine: no display for pictures of %dx%d\n", w, rows);
    m_nDisplayHeight = rows;
}

// A display made twice as tall for the first picture reads twice the rows of
// a picture shown at its own height: they are doubled for it.
bool CPlayEngine::DoublesForDisplay(int w, int h, int shown) const {
    return m_hWnd && shown == h && m_nDisplayHeight == 2 * h &&
           ShownHeight(w, h, true, CH264Decoder::kMaxYUV422Size) == 2 * h;
}

// Reports, saves and draws a converted picture of nWidth x nHeight that is
// shown nShownHeight rows tall.
void CPlayEngine::PresentShown(uint8_t* picture, int w, int h, int shown, bool bDoubleForDisplay) {
    m_Callbacks.PictureShown(w * shown, picture);
    m_Snapshots.ServeNext([&](const char* dir) { SaveSnapshot(picture, w, shown, dir); });
    if (!m_hWnd)
        return;
    if (bDoubleForDisplay) {
        DoubleLines(picture, 2 * w, h);
        m_Shown.SetRows(2 * h);
    }
    m_Display.Draw(picture);
}

int CPlayEngine::SetOsdInfo(int bShow, const char* pszText, int nPosition) {
    if (!OsdArgumentsValid(bShow, pszText, nPosition))
        return 0;
    m_Display.SetOsdText(bShow, pszText, nPosition);
    return 1;
}

int CPlayEngine::CaptureShown(const char* pszDir) {
    if (!pszDir)
        return RequestCapture(nullptr);
    if (!m_hRenderThread.joinable())
        return 0;
    return m_Snapshots.CaptureShown(pszDir, kCaptureWaitMs);
}

// The picture buffer holds what was presented last until the next one, once
// held.
int CPlayEngine::SaveShownSnapshot(const char* pszDir) {
    const uint8_t* picture = HoldShown() ? m_Decoder.GetYUV422Buffer() : nullptr;
    return picture && m_Shown.Width() > 0
               ? SaveSnapshot(picture, m_Shown.Width(), m_Shown.Rows(), pszDir)
               : 0;
}

int CPlayEngine::PutVideo(const uint8_t* pChunk, int nSize, int64_t llTime) {
    m_Sound.Sync().NoteVideo(llTime);
    return m_FrameBuffer.PutFrame(pChunk, nSize, pChunk, uint32_t(llTime),
                                  uint32_t(uint64_t(llTime) >> 32));
}
