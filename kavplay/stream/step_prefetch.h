#pragma once

#include "engine/prev_frame_cache.h"
#include "stream/group_decoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// Where the steps back stand: the picture shown, and the groups whose
// pictures the next steps back want, nearest first.
struct SStepAhead {
    SGroupLayout group; // of the picture shown
    int nIndex = -1;    // its place
    int nWidth = 0;     // its size, which the pictures decoded ahead take
    int nHeight = 0;
    bool bHasBefore = false;
    SGroupLayout before; // the group before, when there is one
};

// Decodes, on a thread of its own and from a file handle of its own, the
// pictures that the next steps back will want, nearest first, into the kept
// pictures: from the picture before the one shown down to its group's first,
// then the group before from its last down. Each pass decodes a group from
// its start to the nearest picture not kept and keeps as many pictures up to
// it as fit beside those still ahead of the steps; the pictures the steps
// have gone past are given up first to make room. So while the user looks at
// a picture, and while the kept ones are stepped through, the next ones are
// on their way, and a step into the group before finds it decoded or under
// way. The kept pictures are shared with the caller's thread: every use of
// them goes under Lock() while the thread runs.
class CStepPrefetch {
public:
    // Fewest pictures a pass keeps, unless the very next step wants it: a
    // pass that keeps fewer costs a group's decode for little.
    static constexpr int kMinPictures = 4;

    explicit CStepPrefetch(CPrevFrameCache& cache) : m_Cache(cache) {}
    CStepPrefetch(const CStepPrefetch&) = delete;
    CStepPrefetch& operator=(const CStepPrefetch&) = delete;
    virtual ~CStepPrefetch() { Cancel(); }

    std::mutex& Lock() { return m_Lock; }

    // Under Lock: the picture shown is now where.nIndex of where.group; the
    // thread decodes the nearest pictures behind it that are not kept. Makes
    // the thread and opens the recording at path when needed; nothing is
    // decoded ahead when that fails.
    void Follow(const std::string& path, const SStepAhead& where);
    // Under Lock (held): waits while a pass under way, or the one the thread
    // starts next, keeps that picture: true once it is kept, false when no
    // pass of the thread brings it.
    bool WaitFor(std::unique_lock<std::mutex>& held, long nGroup, int nIndex);
    // Under Lock (held): follows no more; gives up the pass under way and
    // waits for its end, so that the kept pictures are the caller's alone.
    void Halt(std::unique_lock<std::mutex>& held);
    // Under Lock: what the passes learned of a group's order since the last
    // call, one group at a time: true with it in *pLayout.
    bool TakeLearned(SGroupLayout* pLayout);
    // Not under Lock: ends the thread and closes the recording.
    void Cancel();

private:
    struct SPass {
        SGroupLayout group;
        int nWant = -1; // the last picture it decodes
        int nKeep = 0;  // how many up to it it keeps
    };

    bool IsAhead(const SKeptPicture& picture) const;
    bool IsPassed(const SKeptPicture& picture) const;
    bool NextPass(SPass* pPass) const;
    static bool Covers(const SPass& pass, long nGroup, int nIndex);
    void MakeRoom(size_t nBytes);
    void Run();

    CPrevFrameCache& m_Cache;
    std::mutex m_Lock;
    std::condition_variable m_Wake; // Follow and Cancel: to the thread
    std::condition_variable m_Done; // the end of a pass: to the caller
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    bool m_bQuit = false;
    bool m_bFollowing = false;
    bool m_bPassing = false;
    SStepAhead m_Where;
    SPass m_Pass;
    // A pass that did not bring its picture is not made again for it.
    long m_nFailedGroup = -1;
    int m_nFailedIndex = -1;
    bool m_bLearned = false;
    SGroupLayout m_Learned;
    std::string m_Path;
    // The thread's own, while it runs.
    std::FILE* m_pFile = nullptr;
    CGroupDecoder m_Decoder;
    CPrevFrameCache m_PassCache;
};
