#include "engine/play_engine.h"

#include "base/alloc.h"
#include "base/debug_trace.h"
#include "base/little_endian.h"
#include "base/stamp_math.h"
#include "engine/line_doubling.h"
#include "platform/clock.h"

#include <cstring>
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
// Longest such sleep; a stored frame, a stop, a snapshot of the shown picture
// and the end of the input end it at once.
constexpr unsigned int kIdleWaitMs = 100;
// A tick later than this is not made up.
constexpr int64_t kCatchUpUs = 8000;

// Pictures narrower or wider than this never start a playback.
constexpr int kMinFirstWidth = 101;
constexpr int kMaxFirstWidth = CH264Decoder::kMaxWidth;

} // namespace

std::atomic<int> g_nExtraFrames{0};

CPlayEngine::CPlayEngine()
    : m_bPictureShown(0), m_bStarted(0), m_hWnd(0), m_pFrameData(nullptr),
      m_nFrameDataSize(kFrameDataSize), m_nDisplayHeight(0), m_nShownWidth(0), m_nShownHeight(0),
      m_bShownAny(false), m_llLastTaken(0), m_Pacing(kCatchUpUs), m_llPacedInterval(0),
      m_bInputEnded(false), m_bDrained(false), m_bStopRequested(false), m_nShownCount(0),
      m_llShownTime(0), m_Ask(Ask::None), m_pKept(nullptr), m_nAnsweredCount(0),
      m_llAnsweredTime(0), m_bClockSet(false), m_llFrameTime(0), m_llNextTime(0),
      m_pfnFrameInfo(nullptr), m_pfnFrameYUVData(nullptr), m_nUser(0), m_nFirstTries(0),
      m_bCapture(0), m_szCaptureDir{}, m_bCaptureShown(0), m_nCaptureResult(0), m_hAudio(0),
      m_bSoundOpen(0) {
    m_FrameBuffer.SetStoredEvent(&m_WakeEvent);
}

CPlayEngine::~CPlayEngine() {
    Stop();
    CloseAudioHandle();
    FreeBuffer(m_pFrameData);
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
    m_FrameBuffer.Reset();
    m_hWnd = hWnd;
    m_Decoder.DecoderInit(); // without a decoder no picture comes, but playback runs
    m_bStarted = 1;
    if (m_hRenderThread.joinable())
        return 0;
    m_bStopRequested = false;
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
        {
            std::lock_guard<std::mutex> lock(m_csCapture);
            m_bStopRequested = true;
        }
        m_WakeEvent.Set();
        m_cvCapture.notify_all();
        m_hRenderThread.join();
        stopped = 1;
    }
    m_bStarted = 0;
    m_bPictureShown = 0;
    return stopped;
}

int CPlayEngine::GetFrameTimes(int64_t* pCur, int64_t* pNext) {
    std::lock_guard<std::mutex> lock(m_csClock);
    *pCur = m_llFrameTime;
    *pNext = m_llNextTime;
    return m_bClockSet ? 1 : 0;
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

bool CPlayEngine::IsPlayedOut() const {
    return m_bInputEnded && m_bDrained && m_FrameBuffer.GetFrameCount() == 0;
}

int CPlayEngine::GetShownPicture(uint32_t* pCount, int64_t* pTime) {
    return AskBetweenSteps(nullptr, pCount, pTime);
}

int CPlayEngine::ShowKeptPicture(const SKeptPicture& picture, uint32_t* pShownCount) {
    int64_t time;
    return AskBetweenSteps(&picture, pShownCount, &time);
}

int CPlayEngine::AskBetweenSteps(const SKeptPicture* pKept, uint32_t* pCount, int64_t* pTime) {
    if (!m_hRenderThread.joinable())
        return 0;
    std::unique_lock<std::mutex> lock(m_csAsk);
    m_pKept = pKept;
    m_Ask = Ask::Waiting;
    m_WakeEvent.Set();
    if (!m_cvAsk.wait_for(lock, std::chrono::milliseconds(kShownWaitMs),
                          [this] { return m_Ask != Ask::Waiting; })) {
        m_Ask = Ask::None;
        return 0;
    }
    // Taken: the render thread reads the picture until it is done.
    m_cvAsk.wait(lock, [this] { return m_Ask == Ask::Done; });
    m_Ask = Ask::None;
    *pCount = m_nAnsweredCount;
    *pTime = m_llAnsweredTime;
    return 1;
}

void CPlayEngine::ServeBetweenSteps() {
    const SKeptPicture* kept;
    {
        std::lock_guard<std::mutex> lock(m_csAsk);
        if (m_Ask != Ask::Waiting)
            return;
        m_Ask = Ask::Taken;
        kept = m_pKept;
    }
    if (kept)
        PresentKept(*kept);
    {
        // The answer as it stands between the steps: the render thread
        // goes on presenting once it is given.
        std::lock_guard<std::mutex> lock(m_csAsk);
        m_nAnsweredCount = m_nShownCount;
        m_llAnsweredTime = m_llShownTime;
        m_Ask = Ask::Done;
    }
    m_cvAsk.notify_all();
}

void CPlayEngine::PresentKept(const SKeptPicture& kept) {
    // Pictures the decoder still holds from before the step would come out
    // once playback goes on; it goes on from a key frame, so they are dropped.
    while (m_Decoder.Drain()) {
    }
    const int w = kept.nWidth, h = kept.nHeight;
    const int shown = ShownHeight(w, h, w >= 500, CH264Decoder::kMaxYUV422Size);
    const bool bDoubleForDisplay = DoublesForDisplay(w, h, shown);
    const int rows = bDoubleForDisplay ? 2 * h : shown;
    uint8_t* picture = m_Decoder.GetOutputBuffer(size_t(w) * size_t(rows) * 2);
    if (!picture)
        return;
    std::memcpy(picture, kept.pUyvy, size_t(w) * size_t(h) * 2);
    if (FrameInfoCallback pfn = m_pfnFrameInfo)
        pfn(m_nUser, SecondsBetween(kept.llTime, 0));
    PresentShown(NoteShown(picture, w, h, shown), w, h, shown, bDoubleForDisplay);
    m_llShownTime = kept.llTime;
    m_llLastTaken = kept.llTime;
    UpdateClock(kept.llTime, 0);
}

int CPlayEngine::SetFrameInfoCallback(int nUser, FrameInfoCallback pfn) {
    m_nUser = nUser;
    m_pfnFrameInfo = pfn;
    return 1;
}

int CPlayEngine::SetFrameYUVDataCallback(int nUser, FrameYUVDataCallback pfn) {
    m_nUser = nUser;
    m_pfnFrameYUVData = pfn;
    return 1;
}

void CPlayEngine::RenderLoop() {
    m_ReadyEvent.Set();
    m_Pacing.Restart();
    int idle = 0; // ticks in a row that found nothing
    while (!m_bStopRequested) {
        ServeShownCapture();
        ServeBetweenSteps();
        const int64_t interval = PacedInterval();
        const int64_t wait = m_Pacing.UntilDue(interval);
        if (wait > 0) {
            m_WakeEvent.WaitForMicros(wait < kMaxIdleUs ? wait : kMaxIdleUs);
            continue;
        }
        const bool first = !m_bPictureShown;
        // Lateness is measured where the tick began: steps that take long
        // (large pictures) must not push every later tick back.
        const int64_t began = MonotonicMicros();
        int worked = RenderStep();
        for (int extra = 0; extra < g_nExtraFrames && !m_bStopRequested; ++extra)
            worked |= RenderStep();
        // A tick that found nothing stays due: the next frame is shown as
        // soon as it comes. The first picture's interval runs from when it
        // was shown; every later tick is measured from when it was due.
        // Once nothing has been held for a while (paused, or the file at its
        // end) the thread sleeps until it is woken (a frame stored, a stop, a
        // question between steps, a snapshot of the shown picture, the end
        // of the input), so that an idle playback costs next to nothing and
        // a frame is still shown as soon as it comes; short gaps keep the
        // short looks, which let a tick of a fast rate find its frames
        // together.
        idle = worked ? 0 : idle + 1;
        if (!worked && idle > kIdlePollsBeforeWait && m_FrameBuffer.GetFrameCount() == 0)
            m_WakeEvent.WaitFor(kIdleWaitMs);
        else if (!worked)
            m_WakeEvent.WaitFor(kIdlePollMs);
        else if (first)
            m_Pacing.Restart();
        else
            m_Pacing.TickBegun(interval, began);
    }
    // X and GL resources go on the thread that made and used them.
    m_Display.Release();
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
    if (!m_bPictureShown) {
        m_bPictureShown = FirstPictureStep();
        return m_bPictureShown;
    }
    const int n = m_FrameBuffer.GetFrameCount();
    int worked = n > 0 ? NextPictureStep() : DrainStep();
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
    m_Interval.Add(*pTime);
    return 1;
}

int CPlayEngine::DrainStep() {
    if (!m_bInputEnded)
        return 0;
    if (m_Decoder.Drain()) {
        Present();
        return 1;
    }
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
        picture = (m_nFirstTries > 1 && m_Decoder.Decode(nullptr, 0)) ||
                  m_Decoder.Decode(m_pFrameData, len);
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
    if (!picture)
        return 0;
    const int w = m_Decoder.GetWidth(), h = m_Decoder.GetHeight();
    if (w < kMinFirstWidth || w > kMaxFirstWidth)
        return 0;
    const int shown = ShownHeight(w, h, w > 400, CH264Decoder::kMaxYUV422Size);
    if (m_hWnd && !m_Display.Create(m_hWnd, w, shown))
        return 0;
    // A picture that cannot be held starts nothing.
    uint8_t* picture422 = ConvertShown(shown, shown);
    if (!picture422)
        return 0;
    m_nDisplayHeight = shown;
    if (m_hWnd)
        m_Display.Draw(picture422);
    FrameYUVDataCallback pfn = m_pfnFrameYUVData;
    if (pfn)
        pfn(w * shown, picture422);
    ClearAudio();
    UpdateClock(t, tn);
    return 1;
}

int CPlayEngine::NextPictureStep() {
    if (m_Decoder.Decode(nullptr, 0)) {
        Present();
        return 1;
    }
    int len;
    int64_t t = 0, tn = 0;
    if (!TakeFrame(&len, &t, &tn))
        return 0;
    if (FrameInfoCallback pfn = m_pfnFrameInfo)
        pfn(m_nUser, SecondsBetween(t, 0));
    if (m_Decoder.Decode(m_pFrameData, len))
        Present();
    else
        DebugTrace("CPlayEngine: frame of %d bytes did not decode\n", len);
    UpdateClock(t, tn);
    return 1;
}

// Converts the decoder's picture and, where it is shown twice as tall, fills
// the rows below with each converted row repeated; notes what is on screen.
uint8_t* CPlayEngine::ConvertShown(int nShownHeight, int nRows) {
    uint8_t* picture = m_Decoder.GetYUV422(nRows);
    if (!picture)
        return nullptr;
    // The stamp of the picture itself, which with reordered pictures is not
    // the stamp of the frame taken last.
    int64_t time;
    m_llShownTime = m_Decoder.GetPictureTime(&time) ? time : m_llLastTaken;
    return NoteShown(picture, m_Decoder.GetWidth(), m_Decoder.GetHeight(), nShownHeight);
}

uint8_t* CPlayEngine::NoteShown(uint8_t* pPicture, int nWidth, int nHeight, int nShownHeight) {
    if (nShownHeight == 2 * nHeight)
        DoubleLines(pPicture, 2 * nWidth, nHeight);
    m_nShownWidth = nWidth;
    m_nShownHeight = nShownHeight;
    m_bShownAny = true;
    ++m_nShownCount;
    return pPicture;
}

void CPlayEngine::Present() {
    const int w = m_Decoder.GetWidth(), h = m_Decoder.GetHeight();
    const int shown = ShownHeight(w, h, w >= 500, CH264Decoder::kMaxYUV422Size);
    const bool bDoubleForDisplay = DoublesForDisplay(w, h, shown);
    uint8_t* picture = ConvertShown(shown, bDoubleForDisplay ? 2 * h : shown);
    if (picture)
        PresentShown(picture, w, h, shown, bDoubleForDisplay);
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
    FrameYUVDataCallback pfn = m_pfnFrameYUVData;
    if (pfn)
        pfn(w * shown, picture);
    SaveRequestedSnapshot(picture, w, shown);
    if (!m_hWnd)
        return;
    if (bDoubleForDisplay) {
        DoubleLines(picture, 2 * w, h);
        m_nShownHeight = 2 * h;
    }
    m_Display.Draw(picture);
}

void CPlayEngine::UpdateClock(int64_t t, int64_t tn) {
    std::lock_guard<std::mutex> lock(m_csClock);
    m_bClockSet = true;
    int64_t d = StampDiff(m_llNextTime, m_llFrameTime);
    if (d < 0)
        d = 150000;
    m_llFrameTime = t;
    m_llNextTime = tn != 0 ? tn : StampAdd(t, d);
}

int CPlayEngine::SetOsdInfo(int bShow, const char* pszText, int nPosition) {
    if (!OsdArgumentsValid(bShow, pszText, nPosition))
        return 0;
    m_Display.SetOsdText(bShow, pszText, nPosition);
    return 1;
}

int CPlayEngine::RequestCapture(const char* pszDir) {
    std::lock_guard<std::mutex> lock(m_csCapture);
    if (!pszDir) {
        m_bCapture = 0;
        return 1;
    }
    const size_t len = std::strlen(pszDir);
    if (len > size_t(kMaxCaptureDir))
        return 0;
    std::memcpy(m_szCaptureDir, pszDir, len + 1);
    m_bCapture = 1;
    return 1;
}

int CPlayEngine::CaptureShown(const char* pszDir) {
    if (!pszDir)
        return RequestCapture(nullptr);
    const size_t len = std::strlen(pszDir);
    if (len > size_t(kMaxCaptureDir) || !m_hRenderThread.joinable())
        return 0;
    std::unique_lock<std::mutex> lock(m_csCapture);
    std::memcpy(m_szCaptureDir, pszDir, len + 1);
    m_bCapture = 0;
    m_bCaptureShown = 1;
    m_WakeEvent.Set();
    const bool served = m_cvCapture.wait_for(lock, std::chrono::milliseconds(kCaptureWaitMs),
                                             [&] { return !m_bCaptureShown || m_bStopRequested; });
    if (!served || m_bCaptureShown) {
        m_bCaptureShown = 0;
        return 0;
    }
    return m_nCaptureResult;
}

void CPlayEngine::ServeShownCapture() {
    char dir[sizeof m_szCaptureDir];
    {
        std::lock_guard<std::mutex> lock(m_csCapture);
        if (!m_bCaptureShown)
            return;
        std::memcpy(dir, m_szCaptureDir, sizeof dir);
    }
    // The picture buffer holds what was presented last until the next one.
    const uint8_t* picture = m_Decoder.GetYUV422Buffer();
    const int result = picture && m_nShownWidth > 0
                           ? SaveSnapshot(picture, m_nShownWidth, m_nShownHeight, dir)
                           : 0;
    {
        std::lock_guard<std::mutex> lock(m_csCapture);
        m_bCaptureShown = 0;
        m_nCaptureResult = result;
    }
    m_cvCapture.notify_all();
}

void CPlayEngine::SaveRequestedSnapshot(const uint8_t* pPicture, int nWidth, int nHeight) {
    char dir[sizeof m_szCaptureDir];
    {
        std::lock_guard<std::mutex> lock(m_csCapture);
        if (!m_bCapture)
            return;
        // Taken and cleared at once: a request made while the file is being
        // written is kept for the next picture.
        m_bCapture = 0;
        std::memcpy(dir, m_szCaptureDir, sizeof dir);
    }
    SaveSnapshot(pPicture, nWidth, nHeight, dir);
}

int CPlayEngine::OpenSound() {
    if (m_bSoundOpen)
        return 0;
    CloseAudioHandle();
    const KV_SOUND_HANDLE h = KV_OpenKavsound();
    if (!h)
        return 0;
    m_hAudio = h;
    m_bSoundOpen = 1;
    return 1;
}

int CPlayEngine::CloseSound() {
    if (!m_bSoundOpen)
        return 0;
    CloseAudioHandle();
    return 1;
}

void CPlayEngine::CloseAudioHandle() {
    // Taken out first: the reader and render threads go on handing chunks to
    // whatever m_hAudio holds, and the sound library ignores a closed handle.
    const KV_SOUND_HANDLE h = m_hAudio.exchange(0);
    if (h)
        KV_CloseKavsound(h);
    m_bSoundOpen = 0;
}

int CPlayEngine::GetVolume() {
    return KV_KavsoundGetVolume(m_hAudio);
}

int CPlayEngine::PutVideo(const uint8_t* pChunk, int nSize, int64_t llTime) {
    return m_FrameBuffer.PutFrame(pChunk, nSize, pChunk, uint32_t(llTime),
                                  uint32_t(uint64_t(llTime) >> 32));
}

int CPlayEngine::PutAudio(const uint8_t* pChunk, int nSize) {
    return KV_InputAudioBuffer(m_hAudio, pChunk, nSize);
}

int CPlayEngine::ClearAudio() {
    return KV_KavsoundClear(m_hAudio);
}
