#pragma once

#include "engine/group_pace.h"
#include "engine/group_rules.h"
#include "kavplay.h"
#include "platform/critical_section.h"
#include "platform/event.h"
#include "stream/file_end_watch.h"
#include "stream/play_position.h"
#include "stream/play_rate.h"
#include "stream/prev_frame_stepper.h"
#include "stream/reader_span.h"
#include "stream/recording_file.h"
#include "stream/shown_start.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CPacingClock;
class CPlayEngine;
class CReaderWait;
class CStreamDemux;
class CUntimedPasses;
struct CReaderBudget;

// One open recording and its playback: the reader thread, which feeds the
// engine from the file at the engine's pace, and the controls. What the
// caller's thread reads while the reader thread writes it is atomic, the rate
// and step mode lock themselves, and everything else is touched under
// m_csLock or on one thread only.
class CFilePlayer {
public:
    static constexpr int kReadBufSize = 307200;

    CFilePlayer();
    CFilePlayer(const CFilePlayer&) = delete;
    CFilePlayer& operator=(const CFilePlayer&) = delete;
    virtual ~CFilePlayer();

    // Opens and indexes the recording: None, NoMemory when the player has no
    // read buffer, or why the recording refuses the file.
    ERecordingRefusal OpenRecording(const char* pszPath);
    const CRecordingFile& Recording() const { return m_Recording; }
    // Where reading goes on and the time of what is shown.
    const CPlayPosition& Position() const { return m_Position; }
    // The engine while playing, else null.
    CPlayEngine* Engine() { return m_pEngine.get(); }

    // True on this player's reader or render thread (inside a callback).
    // There the calls that would wait for one of them answer their failure
    // value and change nothing: Play, Stop, SetPlayPos, OneByOne, PrevFrame,
    // and closing; CaptureImage is a request even while paused.
    bool OnOwnThread() const;

    int SetPlayPos(float fPercent);
    // Goes on from a byte offset, such as a key-frame marker's that a
    // catalog gives: as SetPlayPos, exactly there.
    int SetPlayOffset(int64_t llOffset);
    // The read position, held at INT_MAX from there on.
    int GetPlayPos() const;
    int GetFileTime() const;
    int GetPlayedTime() const;

    int Play(KV_WINDOW hWnd);
    int Stop();
    int Pause(int bPause);
    int SetPlayRate(int nRate);
    int OneByOne(int bBackward);
    // Pauses and shows exactly the picture before the one on screen: 1, or 0
    // when not playing or on the recording's first picture.
    int PrevFrame();
    int SetFileEndMsg(KV_WINDOW hWnd, uint32_t uMsg);
    // The recording to play on with when this one's end is read, opened and
    // indexed now so that going on costs no time; null forgets it. None, or
    // why the file was refused (nothing changed then; *pErrno is the
    // system's reason for CannotOpen).
    // Reading it starts at llStartOffset, or at its first chunk for 0.
    ERecordingRefusal SetNextRecording(const char* pszPath, int64_t llStartOffset, int* pErrno);
    // The stamp of the picture on screen, or of where playing starts.
    int64_t CurrentStamp() const { return m_Position.CurTime(); }
    // The path of the recording played now: the one opened, or the one it
    // went on to. Any thread.
    std::string PlayingPath() const;
    double GetRateFactor() const { return m_Rate.Factor(); }
    int GetExtraFrames() const { return m_Rate.ExtraFrames(); }

    // Empties the engine's frame buffer and clears its sound while playing.
    int ClearBuffers();
    // The engine's clock: 1 once its first picture set it, 0 before (both
    // 0) or when not playing (outputs untouched).
    int GetEngineTimes(int64_t* pCur, int64_t* pNext);
    // Snapshot of the picture on screen while paused (written at once, 1 only
    // when it was), otherwise a request for the next picture presented (1
    // when stored, 0 for a folder longer than 99 characters).
    int CaptureImage(const char* pszDir);
    int GetFrameCount();

    // Playing in step (file_player_group.cpp). The player's side of a group.
    CGroupPace& GroupPace() { return m_GroupPace; }
    // Reading goes on from the key frame before the last video chunk stamped
    // at or before llStamp (the first chunk when none is), on a decoder
    // started afresh: 1, or 0 on the player's own threads.
    int SeekToStamp(int64_t llStamp);
    // Leaving a group: paused, the picture on screen stays and reading goes
    // on after the frame taken last, whatever the reader had read ahead.
    void StayWhereShown();
    // The stamps the group's rules look at.
    SMemberStamps GroupStamps();
    // The stamp of the picture on screen (with reordered pictures not the
    // frame taken last), or where playback stands when none is shown.
    int64_t ShownStamp();
    // The stamp of the first video chunk stamped after llStamp, from the
    // file, for a step while the reader has not read that far yet;
    // CGroupPace::kNone when none is seen.
    int64_t StampAfter(int64_t llStamp);

private:
    // How far back a seek looks for the key frame of the chunk it lands on:
    // ten seconds of 4096 x 2304 at 40 Mbit/s.
    static constexpr long kKeyFrameReach = 64L << 20;
    // Recovery points whose refresh takes this many frames or more have them
    // decoded on frame threads.
    static constexpr int kLongCatchUpFrames = 8;

    int ReaderLoop();
    void ReaderPass(CPacingClock& pacing, CUntimedPasses& untimed, CReaderWait& rest);
    int ReadBlock(uint8_t* pBuffer, int* pSize);
    void Feed(const CReaderBudget& budget);
    bool FileEnded();
    // A seek's work, under m_csLock: reading goes on at the first video
    // chunk from llTarget on.
    void SeekLocked(int64_t llTarget);
    // At the end of the recording: goes on with the next one, when one was
    // set. Under m_csLock.
    bool GoOnWithNext();
    SStepTarget StepTarget();
    void GroupPass(CPlayEngine& engine, int64_t llSpan, CReaderWait& rest);
    void StartAtKeyFrame();
    void FeedCleanStart();

    CRecordingFile m_Recording;
    CPlayPosition m_Position;
    CPlayRate m_Rate;
    // While playing: the engine, and the scanner that feeds it.
    std::unique_ptr<CPlayEngine> m_pEngine;
    std::unique_ptr<CStreamDemux> m_pDemux;
    std::atomic<KV_WINDOW> m_hEndWnd;
    std::atomic<uint32_t> m_uEndMsg;
    std::thread m_hReadThread;
    CAutoResetEvent m_hStopEvent;
    // Wakes a waiting reader: resumed, seek done, new rate, stopping. A paused
    // reader waits for nothing else.
    CAutoResetEvent m_hWakeEvent;
    std::atomic<int> m_bPaused;
    std::atomic<int> m_bSeeking;
    uint8_t* m_pReadBuf;
    CCriticalSection m_csLock;
    // The last read found nothing before the indexed end: the file shrank or
    // cannot be read, so its end is reported all the same.
    int m_bReadFailed;
    CFileEndWatch m_EndWatch;
    // Where the frames after the key frame of the last backward step begin:
    // a forward step goes on from there.
    long m_nStepResumePos;
    // Frames fed since a seek while paused, and how many of them give no
    // picture whatever the decoder makes of them (those before the frame a
    // recovery point names), which go without a wait for each.
    int m_nCleanStartFed = 0;
    int m_nCleanStartBlind = 0;
    // Pictures decoded for exact steps; used under m_csLock.
    CPrevFrameStepper m_PrevFrames;
    // The recording to go on with, and where; used under m_csLock.
    std::unique_ptr<CRecordingFile> m_pNext;
    int64_t m_llNextStart = 0;
    // The reader's waits between passes; reader thread only.
    CReaderSpan m_ReaderSpan;
    // Where the played time counts from while a change of recording shows.
    CShownStart m_ShownStart;
    // A copy of m_Recording's path for other threads, under its own lock,
    // which no wait for a thread is ever made under.
    mutable std::mutex m_PathLock;
    std::string m_PlayingPath;
    CGroupPace m_GroupPace;
};
