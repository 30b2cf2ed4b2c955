#pragma once

#include "engine/prev_frame_cache.h"
#include "stream/group_decoder.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

// Decodes, on a thread of its own and from a file handle of its own, the
// pictures that the next steps back will want while the kept ones before
// them are shown, so that a step that runs out of kept pictures finds the
// next ones decoded. Made and used on the caller's thread under the player's
// lock; the thread touches only what this object owns, and its results are
// taken only once it has ended.
class CStepPrefetch {
public:
    // What the pictures decoded ahead hold at most, beside the kept ones.
    static constexpr size_t kMaxBytes = CPrevFrameCache::kMaxBytes / 2;

    CStepPrefetch() : m_Cache(kMaxBytes) {}
    CStepPrefetch(const CStepPrefetch&) = delete;
    CStepPrefetch& operator=(const CStepPrefetch&) = delete;
    virtual ~CStepPrefetch() { Cancel(); }

    // Starts decoding the picture at nWant of the group in the recording at
    // path, with as many before it as fit; a decode under way is given up.
    // Nothing starts when the thread cannot be made.
    void Start(const std::string& path, const SGroupLayout& group, int nWant);
    // The group and picture of the decode started last, while its results
    // have not been taken: true.
    bool Holds(long nGroup, int nWant) const {
        return m_bHolding && m_nGroup == nGroup && m_nWant == nWant;
    }
    // A decode started for the group nGroup: waits for its end, moves what
    // it kept into cache and what it learned of the group into *pLayout:
    // true. A decode that has fed less than half the frames to its picture
    // is given up instead (steps that come faster than it decodes are served
    // sooner by a decode of their own, which keeps more), and a decode of
    // another group goes on: false.
    bool Collect(long nGroup, CPrevFrameCache& cache, SGroupLayout* pLayout);
    // Gives up a decode under way, drops what it kept and closes the file.
    void Cancel();

private:
    void Join();
    void Decode();

    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nFed{0};
    std::atomic<int> m_nNeeded{1};
    bool m_bHolding = false;
    long m_nGroup = -1;
    int m_nWant = -1;
    std::string m_Path;
    // The thread's own, while it runs.
    std::FILE* m_pFile = nullptr;
    CGroupDecoder m_Decoder;
    CPrevFrameCache m_Cache;
    SGroupLayout m_Layout;
};
