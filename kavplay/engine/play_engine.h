#pragma once

#include "engine/chunk_sink.h"
#include "engine/frame_buffer.h"
#include "engine/frame_callbacks.h"
#include "engine/frame_clock.h"
#include "engine/frame_interval.h"
#include "engine/frame_order.h"
#include "engine/group_pace.h"
#include "engine/h264_decoder.h"
#include "engine/pacing_clock.h"
#include "engine/pending_stamps.h"
#include "engine/prev_frame_cache.h"
#include "engine/render_questions.h"
#include "engine/shown_picture.h"
#include "engine/snapshot_requests.h"
#include "engine/sound_output.h"
#include "kavplay.h"
#include "platform/event.h"
#include "video/display.h"

#include <atomic>
#include <cstdint>
#include <thread>

// The presentation half of one playback: its render thread takes the frames
// the reader put into the frame buffer, paces them by their time stamps,
// decodes, draws and reports them, and keeps the clock the reader paces on.
class CPlayEngine : public IChunkSink {
public:
    static constexpr int kFrameBufferSize = 4194304;
    static constexpr int kFrameDataSize = 1048576;
    // With more frames than this waiting, every render step shows two.
    static constexpr int kCatchUpFrames = 20;

    // pThreadTag: the tag the render thread carries (see base/thread_tag.h),
    // so that its owner can tell its own threads. nExtraFrames: the extra
    // pictures of every paced tick (0 to 4), set by the owner's play rate;
    // it outlives the engine.
    CPlayEngine(const void* pThreadTag, const std::atomic<int>& nExtraFrames);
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
    int GetFrameTimes(int64_t* pCur, int64_t* pNext) { return m_Clock.GetFrameTimes(pCur, pNext); }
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
    // Caller's thread. The callbacks the render thread calls (see
    // CFrameCallbacks; null: none) and the user value both share: 1.
    int SetFrameInfoCallback(int nUser, FrameInfoCallback pfn) {
        return m_Callbacks.SetFrameInfo(nUser, pfn);
    }
    int SetFrameYUVDataCallback(int nUser, FrameYUVDataCallback pfn) {
        return m_Callbacks.SetFrameYUVData(nUser, pfn);
    }

    // Asks for the next picture presented to be saved under pszDir (null
    // withdraws a request): 1, or 0 for a folder longer than 99 characters.
    int RequestCapture(const char* pszDir) { return m_Snapshots.RequestNext(pszDir); }
    // Saves the picture on screen (the last one presented) under pszDir at
    // once, on the render thread, and waits for it: 1 when the file was
    // written, 0 when it was not, there is no picture yet, or the render
    // thread does not answer within kCaptureWaitMs.
    int CaptureShown(const char* pszDir);
    // A picture has been presented since Start.
    bool HasShownPicture() const { return m_Shown.Any(); }
    static constexpr int kCaptureWaitMs = 2000;

    // Sets or clears the on-screen text: 1, or 0 for text it refuses
    // (longer than 16 bytes, null, position outside 0 to 3), which changes nothing.
    int SetOsdInfo(int bShow, const char* pszText, int nPosition);

    // Sound, on the caller's thread: opening (1, or 0 when open already or
    // refused), closing (1, or 0 when none was open), closing whatever handle
    // is held, the volume, and dropping the sound queued (see CSoundOutput).
    int OpenSound();
    int CloseSound();
    bool IsSoundOpen() const { return m_Sound.IsOpen(); }
    void CloseAudioHandle() { m_Sound.CloseHandle(); }
    int GetVolume() { return m_Sound.GetVolume(); }
    int ClearAudio() { return m_Sound.Clear(); }

    // What the reader's scanner hands over: frames into the frame buffer,
    // sound into the sound queue.
    int WaitingFrames() const override { return m_FrameBuffer.GetFrameCount(); }
    int PutVideo(const uint8_t* pChunk, int nSize, int64_t llTime) override;
    int PutAudio(const uint8_t* pChunk, int nSize) override { return m_Sound.Put(pChunk, nSize); }
    // Drops every frame waiting; the pace starts again from the next one.
    void ClearFrames() {
        m_bPaceRestart = true;
        m_FrameBuffer.Reset();
    }
    // Caller's thread, once the frames waiting were dropped for a jump in the
    // recording: before the render thread decodes a frame put after this
    // call it drops what its decoder holds, so that decoding starts afresh.
    // Until a clean start (a key frame, or a recovery point and the frames
    // that complete it) has been decoded, no picture comes out, and the
    // frames before it are decoded at once instead of one a tick. With
    // bLongCatchUp (a recovery point, whose picture comes after many frames)
    // the decoder works on kCatchUpThreads frame threads from then on, so
    // that the run takes less time where the process has the processors for
    // it; its pictures then come out that many frames less one late, as with
    // reordered pictures. Without it the decoder works with no delay.
    void RestartDecoding(bool bLongCatchUp);
    static constexpr int kCatchUpThreads = 2;
    // A restart has been asked for and no whole picture has come out since.
    bool AwaitsCleanPicture() const { return m_bRestartAsked || m_bAwaitingClean; }
    // Frames decoded since the last restart that gave no picture: a reader
    // that feeds one frame at a time feeds the next once this has caught up.
    int CleanStartMisses() const { return m_nCleanStartMisses; }
    // The reader's wake event, set whenever the reader should look again at
    // once: a clean start begins, a frame of it gives no picture, the first
    // picture is shown (the frames after it are due from then on). Before
    // the render thread starts.
    void SetReaderEvent(CAutoResetEvent* pEvent) { m_pReaderEvent = pEvent; }
    // The owner's side of a group that plays in step, before the render
    // thread starts: while it follows a group's clock the frames are due by
    // the group's time instead of by their intervals (see CGroupPace).
    void SetGroupPace(CGroupPace* pPace) { m_pGroup = pPace; }

private:
    // The render thread's loop and the steps of one turn of it.
    void RenderLoop();
    void ServeOtherThreads();
    void RedrawIfLost();
    void SleepUntilWoken();
    bool DrainPending() const;
    bool WaitUntilDue(int64_t interval);
    bool Grouped() const { return m_pGroup && m_pGroup->Grouped(); }
    int64_t UntilGroupDue();
    bool NextFrameKnown() const;
    bool BeforeGroupTime(int64_t llDue) const;
    bool PictureBeforeGroupTime() const;
    void PresentUnless(bool bPassedOver);
    bool Overtaken(int64_t llNextTime) const { return m_pGroup && m_pGroup->Overtaken(llNextTime); }
    int64_t NextPictureStamp(int64_t llNextTime) const;
    void NotePictureOut();
    int RunTick();
    void NoteShownOnSoundClock();
    void RestAfterTick(int worked, int idle, bool first, bool keptUp, int64_t interval,
                       int64_t began);

    // Render steps: one picture each, or nothing.
    int RenderStep();
    int FirstPictureStep();
    int NextPictureStep();
    int DrainStep();
    int TakeFrame(int* pLen, int64_t* pTime, int64_t* pNextTime);
    void RestartIfAsked();
    void NoteMiss(int nLen);
    int64_t PacedInterval();

    // Presenting a picture: converting, reporting, saving, drawing.
    void Present();
    void FitDisplay(int nWidth, int nHeight);
    uint8_t* ConvertShown(int nShownHeight, int nRows);
    void NoteShownTime();
    bool DrawsFromPlanes(int nHeight, int nShownHeight, bool bDoubleForDisplay);
    void PresentPlanes();
    bool HoldShown();
    bool DoublesForDisplay(int nWidth, int nHeight, int nShownHeight) const;
    uint8_t* NoteShown(uint8_t* pPicture, int nWidth, int nHeight, int nShownHeight);
    void PresentShown(uint8_t* pPicture, int nWidth, int nHeight, int nShownHeight,
                      bool bDoubleForDisplay);
    int AskRenderThread(const SKeptPicture* pKept, SShownPictures* pAnswer);
    SShownPictures AnswerBetweenSteps(const SKeptPicture* pKept);
    void PresentKept(const SKeptPicture& kept);
    int SaveShownSnapshot(const char* pszDir);

    CFrameBuffer m_FrameBuffer;
    CH264Decoder m_Decoder;
    CDisplay m_Display;
    int m_bPictureShown;
    int m_bStarted;
    KV_WINDOW m_hWnd;
    uint8_t* m_pFrameData;
    int m_nFrameDataSize;
    int m_nDisplayHeight;
    int m_nFirstTries;
    // Stamp of the frame taken last (or of the kept picture presented last).
    int64_t m_llLastTaken;
    CShownPicture m_Shown;
    // The picture presented last went to the window from the decoder's
    // planes, and the UYVY buffer does not hold it (yet).
    bool m_bShownInPlanes = false;

    // Before the pacing clock, which runs on the sound's clock.
    CSoundOutput m_Sound;
    CPacingClock m_Pacing;
    CFrameInterval m_Interval;
    CFrameOrder m_Order;
    std::atomic<bool> m_bPaceRestart{false}; // set with the frames dropped
    std::atomic<int64_t> m_llPacedInterval;
    std::atomic<bool> m_bInputEnded;
    std::atomic<bool> m_bDrained;
    CFrameClock m_Clock;
    std::atomic<bool> m_bRestartAsked{false};
    std::atomic<bool> m_bLongCatchUp{false}; // of the restart asked for
    std::atomic<bool> m_bAwaitingClean{false};
    CAutoResetEvent* m_pReaderEvent = nullptr;
    CGroupPace* m_pGroup = nullptr;
    // In a group: the frames decoded whose pictures the decoder still holds
    // back (render thread only).
    CPendingStamps m_Pending;
    // The stamp the picture out of the decoder last fell due by.
    int64_t m_llPictureDue = 0;
    std::atomic<int> m_nCleanStartMisses{0};

    std::thread m_hRenderThread;
    std::atomic<bool> m_bStopRequested;
    CAutoResetEvent m_ReadyEvent; // one per engine: starts never take another's signal
    // Cuts the render thread's waits short: a frame stored, a stop, a
    // question, a snapshot of the shown picture, the end of the input.
    CAutoResetEvent m_WakeEvent;
    CRenderQuestions m_Questions;
    CSnapshotRequests m_Snapshots;

    CFrameCallbacks m_Callbacks;
    const void* m_pThreadTag;
    const std::atomic<int>& m_nExtraFrames;
};
