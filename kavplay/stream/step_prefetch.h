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

// Decodes, on threads of its own and from file handles of its own, the
// pictures that the next steps back will want, nearest first, into the kept
// pictures: one lane from the picture before the one shown down to its
// group's first, another the group before from its last down. Each pass
// decodes a group from its start to the nearest picture of its lane not
// kept and keeps as many pictures up to it as fit beside those still ahead
// of the steps; the pictures the steps have gone past are given up first to
// make room. The group before is decoded beside the group shown once what is
// left to decode of the group shown is short against it, so that a step into
// the group before, which takes a decode of that whole group, finds it
// decoded or well under way also when the steps come back to back, and a
// step never waits for more than a few group decodes at once. The kept
// pictures are shared with the caller's thread: every use of them goes under
// Lock() while the threads run.
class CStepPrefetch {
public:
    // Fewest pictures a pass starts to keep, unless the very next step
    // wants it; a pass keeps more as the steps free room while it runs.
    static constexpr int kMinPictures = 4;

    explicit CStepPrefetch(CPrevFrameCache& cache) : m_Cache(cache) {}
    CStepPrefetch(const CStepPrefetch&) = delete;
    CStepPrefetch& operator=(const CStepPrefetch&) = delete;
    virtual ~CStepPrefetch() { Cancel(); }

    std::mutex& Lock() { return m_Lock; }

    // Under Lock: the picture shown is now where.nIndex of where.group; the
    // threads decode the nearest pictures behind it that are not kept. Makes
    // the threads and opens the recording at path when needed; nothing is
    // decoded ahead when that fails.
    void Follow(const std::string& path, const SStepAhead& where);
    // Under Lock (held): waits while a pass under way, or one that starts
    // next, keeps that picture: true once it is kept, false when no pass
    // brings it.
    bool WaitFor(std::unique_lock<std::mutex>& held, long nGroup, int nIndex);
    // Under Lock (held): follows no more; gives up the passes under way and
    // waits for their end, so that the kept pictures are the caller's alone.
    void Halt(std::unique_lock<std::mutex>& held);
    // Under Lock: what the passes learned of a group's order since the last
    // call, one group at a time: true with it in *pLayout.
    bool TakeLearned(SGroupLayout* pLayout);
    // Not under Lock: ends the threads and closes the recording.
    void Cancel();

private:
    enum { kShownGroup, kGroupBefore, kLanes };

    struct SPass {
        SGroupLayout group;
        int nWant = -1; // the last picture it decodes
        int nKeep = 0;  // how many up to it it keeps
    };

    struct SLane {
        std::thread thread;
        std::FILE* pFile = nullptr;
        CGroupDecoder decoder;
        CPrevFrameCache passCache;
        SPass pass;
        // pass.nKeep, for the decoder while it runs.
        std::atomic<int> nKeep{0};
        bool bPassing = false;
        // A pass that did not bring its picture is not made again for it.
        long nFailedGroup = -1;
        int nFailedIndex = -1;
    };

    bool IsAhead(const SKeptPicture& picture) const;
    bool IsPassed(const SKeptPicture& picture) const;
    int NearestMissing(int nLane, int* pDistance) const;
    int Room(int nLane) const;
    bool NextPass(int nLane, SPass* pPass) const;
    void Widen();
    static bool Covers(const SPass& pass, long nGroup, int nIndex);
    void MakeRoom(size_t nBytes);
    void Run(int nLane);

    CPrevFrameCache& m_Cache;
    std::mutex m_Lock;
    std::condition_variable m_Wake; // Follow and Cancel: to the threads
    std::condition_variable m_Done; // the end of a pass: to the caller
    std::atomic<bool> m_bStop{false};
    bool m_bQuit = false;
    bool m_bFollowing = false;
    SStepAhead m_Where;
    SLane m_Lanes[kLanes];
    bool m_bLearned = false;
    SGroupLayout m_Learned;
    std::string m_Path;
};
