#pragma once

#include "engine/chunk_sink.h"
#include "engine/frame_buffer.h"
#include "engine/frame_interval.h"
#include "engine/h264_decoder.h"
#include "engine/pacing_clock.h"
#include "engine/prev_frame_cache.h"
#include "engine/snapshot.h"
#include "kavplay.h"
#include "kavsound.h"
#include "platform/event.h"
#include "video/display.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Extra pictures every render thread shows per paced tick, set by the play
// rate of any handle (0 to 4).
extern std::atomic<int> g_nExtraFrames;

// The presentation half of one playback: its render thread takes the frames
// the reader put into the frame buffer, paces them by their time stamps,
// decodes, draws and reports them, and keeps the clock the reader paces on.
class CPlayEngine : public IChunkSink {
public:
    static constexpr int kFrameBufferSize = 4194304;
    static constexpr int kFrameDataSize = 1048576;
    // With more frames than this waiting, every render step shows two.
    static constexpr int kCatchUpFrames = 20;

    CPlayEngine();
    CPlayEngine(const CPlayEngine&) = delete;
    CPlayEngine& operator=(const CPlayEngine&) = delete;
    virtual ~CPlayEngine();

    // Gives the frame buffer its area and the take buffer: 1, or 0 (then no
    // picture is ever shown, but playback still runs).
    int AllocBuffers();
    // Starts the render thread drawing into hWnd (0: no window): 1 once it
    // runs, 0 when already started or the thread cannot be made.
    int Start(KV_WINDOW hWnd);
    // Ends the render thread: 1 when one was stopped, else 0.
    int Stop();
    // Time stamps of the frame taken last and of the next one, as one pair:
    // 1, or 0 with both 0 until the first picture (stamps may start at 0).
    int GetFrameTimes(int64_t* pCur, int64_t* pNext);
    // The interval the render thread paces its pictures by now, in
    // microseconds; 0 until the first picture.
    int64_t GetPacedInterval() const { return m_llPacedInterval; }
    // The reader says whether the recording has ended (nothing more will
    // come): the render thread then hands out the pictures the decoder holds.
    void SetInputEnded(bool bEnded);
    // Every frame of an ended recording has been taken and every picture the
    // decoder held shown.
    bool IsPlayedOut() const;
    // Pictures presented so far and the stamp of the one presented last, as
    // the render thread sees them between two of its steps, so that no
    // picture is under way: 1, or 0 (outputs untouched) when the render
    // thread does not answer within kShownWaitMs.
    int GetShownPicture(uint32_t* pCount, int64_t* pTime);
    // Has the render thread present a kept picture as it presents decoded
    // ones (frame-time and picture callbacks, snapshot, window) and set the
    // clock to its stamp; returns once that is done: 1 with the count of
    // pictures presented, or 0 when no render thread takes it within
    // kShownWaitMs. The picture must stay valid meanwhile. A callback of this
    // engine must call neither.
    int ShowKeptPicture(const SKeptPicture& picture, uint32_t* pShownCount);
    static constexpr int kShownWaitMs = 2000;
    int SetFrameInfoCallback(int nUser, FrameInfoCallback pfn);
    int SetFrameYUVDataCallback(int nUser, FrameYUVDataCallback pfn);

    // Asks for the next picture presented to be saved under pszDir (null
    // withdraws a request): 1, or 0 for a folder longer than 99 characters.
    int RequestCapture(const char* pszDir);
    // Saves the picture on screen (the last one presented) under pszDir at
    // once, on the render thread, and waits for it: 1 when the file was
    // written, 0 when it was not, there is no picture yet, or the render
    // thread does not answer within kCaptureWaitMs.
    int CaptureShown(const char* pszDir);
    // A picture has been presented since Start.
    bool HasShownPicture() const { return m_bShownAny; }
    static constexpr int kCaptureWaitMs = 2000;

    // Sets or clears the on-screen text: 1, or 0 for text it refuses
    // (longer than 16 bytes, null, position outside 0 to 3), which changes nothing.
    int SetOsdInfo(int bShow, const char* pszText, int nPosition);

    // Sound.
    int OpenSound();
    int CloseSound();
    void CloseAudioHandle();
    int GetVolume();
    int ClearAudio();

    // What the reader's scanner hands over: frames into the frame buffer,
    // sound into the sound queue.
    int WaitingFrames() const override { return m_FrameBuffer.GetFrameCount(); }
    int PutVideo(const uint8_t* pChunk, int nSize, int64_t llTime) override;
    int PutAudio(const uint8_t* pChunk, int nSize) override;
    // Drops every frame waiting.
    void ClearFrames() { m_FrameBuffer.Reset(); }

private:
    void RenderLoop();
    int RenderStep();
    int FirstPictureStep();
    int NextPictureStep();
    int DrainStep();
    int TakeFrame(int* pLen, int64_t* pTime, int64_t* pNextTime);
    int64_t PacedInterval();
    void Present();
    uint8_t* ConvertShown(int nShownHeight, int nRows);
    bool DoublesForDisplay(int nWidth, int nHeight, int nShownHeight) const;
    uint8_t* NoteShown(uint8_t* pPicture, int nWidth, int nHeight, int nShownHeight);
    void PresentShown(uint8_t* pPicture, int nWidth, int nHeight, int nShownHeight,
                      bool bDoubleForDisplay);
    int AskBetweenSteps(const SKeptPicture* pKept, uint32_t* pCount, int64_t* pTime);
    void ServeBetweenSteps();
    void PresentKept(const SKeptPicture& kept);
    void UpdateClock(int64_t t, int64_t tn);
    void ServeShownCapture();
    void SaveRequestedSnapshot(const uint8_t* pPicture, int nWidth, int nHeight);

    CFrameBuffer m_FrameBuffer;
    CH264Decoder m_Decoder;
    CDisplay m_Display;
    int m_bPictureShown;
    int m_bStarted;
    KV_WINDOW m_hWnd;
    uint8_t* m_pFrameData;
    int m_nFrameDataSize;
    int m_nDisplayHeight;
    // The picture presented last: its size (0 before the first) and stamp.
    int m_nShownWidth;
    int m_nShownHeight;
    std::atomic<bool> m_bShownAny;
    int64_t m_llLastTaken;

    CPacingClock m_Pacing;
    CFrameInterval m_Interval;
    std::atomic<int64_t> m_llPacedInterval;
    std::atomic<bool> m_bInputEnded;
    std::atomic<bool> m_bDrained;

    std::thread m_hRenderThread;
    std::atomic<bool> m_bStopRequested;
    CAutoResetEvent m_ReadyEvent; // one per engine: starts never take another's signal

    // The render thread's own, written as it presents; others get them as
    // answered between two of its steps.
    uint32_t m_nShownCount;
    int64_t m_llShownTime;

    // A question to the render thread (with a kept picture to present, or
    // none), served between two of its steps; the caller waits for it.
    enum class Ask { None, Waiting, Taken, Done };
    std::mutex m_csAsk;
    std::condition_variable m_cvAsk;
    Ask m_Ask;
    const SKeptPicture* m_pKept;
    uint32_t m_nAnsweredCount; // m_nShownCount and m_llShownTime when answered
    int64_t m_llAnsweredTime;
    // Cuts the render thread's waits short: a frame stored, a stop, a
    // question, a snapshot of the shown picture, the end of the input.
    CAutoResetEvent m_WakeEvent;

    std::mutex m_csClock; // the two time stamps change together
    bool m_bClockSet;
    int64_t m_llFrameTime;
    int64_t m_llNextTime;

    // Set on the caller's thread, called on the render thread.
    std::atomic<FrameInfoCallback> m_pfnFrameInfo;
    std::atomic<FrameYUVDataCallback> m_pfnFrameYUVData;
    std::atomic<int> m_nUser;
    int m_nFirstTries;

    // The request and its folder change together under the lock, so the
    // render thread never sees a folder being replaced.
    std::mutex m_csCapture;
    int m_bCapture;
    char m_szCaptureDir[100];
    // A request for the picture on screen, served by the render thread
    // between its steps; the caller waits for its result.
    int m_bCaptureShown;
    int m_nCaptureResult;
    std::condition_variable m_cvCapture;

    std::atomic<KV_SOUND_HANDLE> m_hAudio;
    int m_bSoundOpen;
};
