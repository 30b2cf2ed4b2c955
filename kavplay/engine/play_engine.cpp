#include "engine/play_engine.h"

#include "engine/alloc.h"
#include "engine/debug_trace.h"
#include "engine/line_doubling.h"
#include "engine/little_endian.h"
#include "platform/clock.h"

#include <chrono>
#include <cstring>
#include <system_error>

namespace {

// Longest sleep between two looks at the clock and the stop request.
constexpr unsigned int kMaxIdleMs = 10;

// How long a kept picture waits for the render thread to take it.
constexpr auto kKeptTakeTimeout = std::chrono::milliseconds(2000);

// Pictures narrower or wider than this never start a playback.
constexpr int kMinFirstWidth = 101;
constexpr int kMaxFirstWidth = 749;

} // namespace

std::atomic<int> g_nExtraFrames{0};

CPlayEngine::CPlayEngine()
    : m_bPictureShown(0), m_bStarted(0), m_hWnd(0), m_pFrameData(nullptr),
      m_nFrameDataSize(kFrameDataSize), m_nDisplayHeight(0), m_bStopRequested(false),
      m_nShownCount(0), m_llShownTime(0), m_pKept(nullptr), m_bKeptTaken(false),
      m_bKeptWaiting(false), m_llFrameTime(0), m_llNextTime(0), m_pfnFrameInfo(nullptr),
      m_pfnFrameYUVData(nullptr), m_nUser(0), m_nFirstTries(0), m_bCapture(0), m_szCaptureDir{},
      m_hAudio(0), m_bSoundOpen(0) {}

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
        m_bStopRequested = true;
        m_hRenderThread.join();
        stopped = 1;
    }
    m_bStarted = 0;
    m_bPictureShown = 0;
    return stopped;
}

void CPlayEngine::GetFrameTimes(int64_t* pCur, int64_t* pNext) {
    std::lock_guard<std::mutex> lock(m_csClock);
    *pCur = m_llFrameTime;
    *pNext = m_llNextTime;
}

void CPlayEngine::GetShownPicture(uint32_t* pCount, int64_t* pTime) {
    std::lock_guard<std::mutex> lock(m_csPresent);
    *pCount = m_nShownCount;
    *pTime = m_llShownTime;
}

int CPlayEngine::ShowKeptPicture(const SKeptPicture& picture) {
    if (!m_hRenderThread.joinable())
        return 0;
    std::unique_lock<std::mutex> lock(m_csKept);
    m_pKept = &picture;
    m_bKeptTaken = false;
    m_bKeptWaiting = true;
    m_WakeEvent.Set();
    if (!m_KeptDone.wait_for(lock, kKeptTakeTimeout, [this] { return m_bKeptTaken; })) {
        m_pKept = nullptr;
        m_bKeptWaiting = false;
        return 0;
    }
    // Taken: the render thread is reading the picture now.
    m_KeptDone.wait(lock, [this] { return m_pKept == nullptr; });
    return 1;
}

void CPlayEngine::ServeKeptPicture() {
    const SKeptPicture* kept;
    {
        std::lock_guard<std::mutex> lock(m_csKept);
        kept = m_pKept;
        m_bKeptWaiting = false;
        if (!kept)
            return;
        m_bKeptTaken = true;
    }
    m_KeptDone.notify_all();
    uint8_t* picture = m_Decoder.GetOutputBuffer();
    const size_t bytes = size_t(kept->nWidth) * size_t(kept->nHeight) * 2;
    // Room for the picture at twice its height, as presenting may double it.
    if (picture && bytes * 2 <= size_t(CH264Decoder::kYUV422Size)) {
        std::lock_guard<std::mutex> present(m_csPresent);
        std::memcpy(picture, kept->pUyvy, bytes);
        if (FrameInfoCallback pfn = m_pfnFrameInfo)
            pfn(m_nUser, SecondsBetween(kept->llTime, 0));
        PresentPicture(picture, kept->nWidth, kept->nHeight);
        m_llShownTime = kept->llTime;
        UpdateClock(kept->llTime, 0);
    }
    {
        std::lock_guard<std::mutex> lock(m_csKept);
        m_pKept = nullptr;
    }
    m_KeptDone.notify_all();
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
    uint32_t mark = TickCount();
    while (!m_bStopRequested) {
        if (m_bKeptWaiting)
            ServeKeptPicture();
        int64_t cur, next;
        GetFrameTimes(&cur, &next);
        int interval = 0;
        if (cur != 0) {
            interval = int(uint32_t(next) - uint32_t(cur));
            // Gaps over 1.5 s and stamps that go back are waited as 1 s.
            if (interval < 0 || interval / 1000 > 1500)
                interval = 1000000;
        }
        const uint32_t now = TickCount();
        const uint32_t elapsed = TickDiff(now, mark);
        const double due = interval * 0.001;
        if (double(elapsed) >= due) {
            // The next tick is measured from when this one was due, so that
            // waking late does not slow the pace; a tick later than 8 ms is
            // not made up.
            const uint32_t late = elapsed - uint32_t(interval / 1000);
            mark = now - (late < 8 ? late : 8);
            int worked;
            {
                std::lock_guard<std::mutex> present(m_csPresent);
                worked = RenderStep();
                for (int extra = 0; extra < g_nExtraFrames && !m_bStopRequested; ++extra)
                    worked |= RenderStep();
            }
            // A tick that found nothing to do would otherwise spin while the
            // clock stands at 0 (a recording whose stamps start at 0).
            if (!worked)
                SleepMs(1);
        } else {
            m_WakeEvent.WaitFor(RestMs(due - elapsed, kMaxIdleMs));
        }
    }
    // X and GL resources go on the thread that made and used them.
    m_Display.Release();
}

int CPlayEngine::RenderStep() {
    if (!m_bPictureShown) {
        m_bPictureShown = FirstPictureStep();
        return m_bPictureShown;
    }
    const int n = m_FrameBuffer.GetFrameCount();
    int worked = 0;
    if (n > 0)
        worked = NextPictureStep();
    if (n > kCatchUpFrames)
        worked |= NextPictureStep();
    return worked;
}

int CPlayEngine::FirstPictureStep() {
    if (!m_pFrameData)
        return 0;
    int len;
    uint32_t tag;
    int64_t t = 0, tn = 0;
    if (!m_FrameBuffer.GetFrame(m_pFrameData, &len, &tag, &t, &tn)) {
        SleepMs(500);
        return 0;
    }
    ++m_nFirstTries;
    // A decoder may still hold a picture of earlier input; from the second
    // try on it is asked first and the frame just taken is not decoded.
    if (!(m_nFirstTries > 1 && m_Decoder.Decode(nullptr, 0)) &&
        !m_Decoder.Decode(m_pFrameData, len))
        return 0;
    const int w = m_Decoder.GetWidth(), h = m_Decoder.GetHeight();
    if (w < kMinFirstWidth || w > kMaxFirstWidth)
        return 0;
    const int shown = w > 400 ? 2 * h : h;
    if (m_hWnd && !m_Display.Create(m_hWnd, w, shown))
        return 0;
    m_nDisplayHeight = shown;
    uint8_t* picture = m_Decoder.GetYUV422();
    if (picture && shown == 2 * h)
        DoubleLines(picture, 2 * w, h);
    if (picture && m_hWnd)
        m_Display.Draw(picture);
    FrameYUVDataCallback pfn = m_pfnFrameYUVData;
    if (pfn && picture)
        pfn(w * shown, picture);
    ++m_nShownCount;
    m_llShownTime = t;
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
    uint32_t tag;
    int64_t t = 0, tn = 0;
    if (!m_pFrameData || !m_FrameBuffer.GetFrame(m_pFrameData, &len, &tag, &t, &tn))
        return 0;
    if (FrameInfoCallback pfn = m_pfnFrameInfo)
        pfn(m_nUser, SecondsBetween(t, 0));
    if (m_Decoder.Decode(m_pFrameData, len)) {
        Present();
        m_llShownTime = t;
    } else
        DebugTrace("CPlayEngine: frame of %d bytes did not decode\n", len);
    UpdateClock(t, tn);
    return 1;
}

void CPlayEngine::Present() {
    PresentPicture(m_Decoder.GetYUV422(), m_Decoder.GetWidth(), m_Decoder.GetHeight());
}

void CPlayEngine::PresentPicture(uint8_t* picture, int w, int h) {
    ++m_nShownCount;
    const int shown = w >= 500 ? 2 * h : h;
    if (picture && shown == 2 * h)
        DoubleLines(picture, 2 * w, h);
    FrameYUVDataCallback pfn = m_pfnFrameYUVData;
    if (pfn && picture)
        pfn(w * shown, picture);
    if (picture)
        SaveRequestedSnapshot(picture, w, shown);
    if (picture && m_hWnd) {
        // A display made twice as tall for the first picture reads twice the
        // rows of a picture shown at its own height: double them for it.
        if (shown == h && m_nDisplayHeight == 2 * h)
            DoubleLines(picture, 2 * w, h);
        m_Display.Draw(picture);
    }
}

void CPlayEngine::UpdateClock(int64_t t, int64_t tn) {
    std::lock_guard<std::mutex> lock(m_csClock);
    int64_t d = int64_t(uint64_t(m_llNextTime) - uint64_t(m_llFrameTime));
    if (d < 0)
        d = 150000;
    m_llFrameTime = t;
    m_llNextTime = tn != 0 ? tn : int64_t(uint64_t(t) + uint64_t(d));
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

int CPlayEngine::InputAudio(const uint8_t* pData, int nLen) {
    return KV_InputAudioBuffer(m_hAudio, pData, nLen);
}

int CPlayEngine::ClearAudio() {
    return KV_KavsoundClear(m_hAudio);
}
