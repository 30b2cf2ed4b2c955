#pragma once

#include "engine/snapshot.h"
#include "platform/event.h"

#include <condition_variable>
#include <mutex>

// The two ways the caller asks for a snapshot, kept for the render thread,
// which alone reads the pictures: a request for the next picture presented
// (left for the render thread to find), and a capture of the picture on
// screen (served between two render steps while the caller waits). A request
// and its folder change together under one lock, so the render thread never
// sees a folder being replaced.
class CSnapshotRequests {
public:
    // Room for the longest folder accepted and its terminating zero.
    static constexpr int kDirBytes = kMaxCaptureDir + 1;

    // wake is set whenever a capture of the shown picture is asked for.
    explicit CSnapshotRequests(CAutoResetEvent& wake) : m_Wake(wake) {}
    CSnapshotRequests(const CSnapshotRequests&) = delete;
    CSnapshotRequests& operator=(const CSnapshotRequests&) = delete;
    virtual ~CSnapshotRequests() = default;

    // Caller's thread. Asks for the next picture presented to be saved under
    // pszDir, replacing an earlier request; null withdraws it. 1, or 0 for a
    // folder longer than kMaxCaptureDir, which changes nothing.
    int RequestNext(const char* pszDir);
    // Caller's thread. Asks for the picture on screen to be saved under
    // pszDir, withdrawing a request for the next picture, and waits up to
    // nWaitMs for the render thread to take it and then until it is done:
    // the save's result, or 0 for a null or too long folder, a request not
    // taken in time (then withdrawn), or serving closed meanwhile.
    int CaptureShown(const char* pszDir, int nWaitMs);

    // Caller's thread, before the render thread starts: captures are served.
    void Open();
    // Caller's thread, when the render thread is told to end: a capture
    // waiting now, or asked later, gets 0 at once.
    void Close();

    // Render thread, once a picture is presented: when the next picture was
    // asked for, takes the request (a request made while save runs is kept
    // for the picture after) and calls save(folder).
    template <class Save> void ServeNext(Save save) {
        char dir[kDirBytes];
        if (TakeNext(dir))
            save(static_cast<const char*>(dir));
    }
    // Render thread, between two steps: when the shown picture was asked
    // for, calls save(folder) and hands its result to the waiting caller.
    template <class Save> void ServeShown(Save save) {
        char dir[kDirBytes];
        if (TakeShown(dir))
            AnswerShown(save(static_cast<const char*>(dir)));
    }

private:
    bool TakeNext(char (&dir)[kDirBytes]);
    bool TakeShown(char (&dir)[kDirBytes]);
    void AnswerShown(int nResult);

    CAutoResetEvent& m_Wake;
    std::mutex m_csCapture;
    std::condition_variable m_cvCapture;
    bool m_bClosed = false;
    bool m_bCapture = false;
    bool m_bCaptureShown = false;
    int m_nCaptureResult = 0;
    char m_szCaptureDir[kDirBytes] = {};
};
