#pragma once

#include "kavplay.h"
#include "platform/critical_section.h"
#include "platform/event.h"
#include "stream/file_end_watch.h"
#include "stream/prev_frame_stepper.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

class CPacingClock;
class CPlayEngine;
class CStreamDemux;
struct CReaderBudget;

// One open recording: its file and index, and the playback control. Fields
// that the caller's thread reads while the reader thread writes them are
// atomic; everything else is touched under m_csLock or on one thread only.
class CFilePlayer {
public:
    static constexpr int kReadBufSize = 307200;

    CFilePlayer();
    CFilePlayer(const CFilePlayer&) = delete;
    CFilePlayer& operator=(const CFilePlayer&) = delete;
    virtual ~CFilePlayer();

    // Opens and indexes the recording: 1, or 0 when it cannot be read, holds
    // no stream-0 video from its start, or is 2 GiB or larger.
    int OpenRecording(const char* pszPath);
    // Searches forward from the file position for a stream-0 video chunk;
    // found: the file stands on it and 1. Otherwise 0, the position kept.
    int FindFirstChunk(int64_t* pTime, int* pOffset);
    // Time of a video chunk near the end of the file; the position is kept.
    int FindLastChunk(int64_t* pTime);
    // Searches backward from the file position for a stream-0 key-frame
    // marker; found: the file stands on its first byte and 1. Otherwise 0.
    int FindPrevKeyMarker(int64_t* pTime);

    int SetPlayPos(float fPercent);
    int GetPlayPos() const { return m_nReadPos.load(); }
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
    double GetRateFactor() const;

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

private:
    int ReaderLoop();
    void ReaderPass(CPacingClock& pacing, int& empty);
    int ReadBlock(uint8_t* pBuffer, int* pSize);
    void Feed(const CReaderBudget& budget);
    bool FileEnded();
    // Sleeps, but wakes at once when Stop asks the reader to end.
    void Nap(unsigned int nMilliseconds);

    enum class Search { LastChunk, KeyMarker };
    int SearchBackward(Search kind, int64_t* pTime);
    void SeekTo(long nOffset);

public:
    // While playing: the engine, and the scanner that feeds it.
    std::unique_ptr<CPlayEngine> m_pEngine;
    std::unique_ptr<CStreamDemux> m_pDemux;
    std::FILE* m_pFile;
    int64_t m_llFirstTime;
    int64_t m_llLastTime;
    std::atomic<int64_t> m_llCurTime;
    std::atomic<KV_WINDOW> m_hEndWnd;
    std::atomic<uint32_t> m_uEndMsg;
    int m_nFileSize;
    int m_nFirstChunkPos;
    std::atomic<int> m_nReadPos;
    std::atomic<int> m_nPlayRate;
    std::thread m_hReadThread;
    CAutoResetEvent m_hStopEvent;
    // Wakes a waiting reader: resumed, seek done, new rate, stopping.
    CAutoResetEvent m_hWakeEvent;
    std::atomic<int> m_bPaused;
    std::atomic<int> m_bSeeking;
    uint8_t* m_pReadBuf;
    int m_nReadBufSize;
    CCriticalSection m_csLock;
    int m_nStepMode;
    // The last read found nothing before the indexed end: the file shrank or
    // cannot be read, so its end is reported all the same.
    int m_bReadFailed;
    CFileEndWatch m_EndWatch;
    // Where the frames after the key frame of the last backward step begin:
    // a forward step goes on from there.
    long m_nStepResumePos;
    // Pictures decoded for exact steps; used under m_csLock.
    CPrevFrameStepper m_PrevFrames;
};
