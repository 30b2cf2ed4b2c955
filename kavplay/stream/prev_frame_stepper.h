#pragma once

#include "engine/prev_frame_cache.h"
#include "stream/group_decoder.h"
#include "stream/step_prefetch.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CPlayEngine;
class CPlayPosition;
class CRecordingFile;

// What a step works on: the open recording, the engine that presents the
// pictures, and the player's read position and shown time, which it moves.
struct SStepTarget {
    CRecordingFile& recording;
    CPlayEngine& engine;
    CPlayPosition& position;
};

// Exact frame steps back, and forward again from there: finds the key-frame
// group of the picture on screen with the recording's backward search,
// decodes that group on a decoder of its own, keeps its pictures and has the
// engine present them. Every call is made on the caller's thread while the
// player's lock is held, the player playing, and its frame buffer and
// assembly buffer emptied. After each step the file stands at the start of
// the shown picture's group, so that reading goes on from there.
class CPrevFrameStepper {
public:
    // Key-frame groups whose layout is kept.
    static constexpr size_t kMaxGroups = 16;
    // Key markers the search for the group on screen goes back over at most.
    static constexpr int kMaxMarkerWalk = 64;

    CPrevFrameStepper() = default;
    CPrevFrameStepper(const CPrevFrameStepper&) = delete;
    CPrevFrameStepper& operator=(const CPrevFrameStepper&) = delete;
    virtual ~CPrevFrameStepper() = default;

    // Presents the picture before the one on screen: 1; 0 when the one on
    // screen is the recording's first (or cannot be placed or decoded).
    int Back(const SStepTarget& t);
    // True while the picture on screen is the one the last step presented.
    bool OnKeptPicture(CPlayEngine& engine);
    // Where the key frame of the group at nStart is only a recovery point,
    // presents its picture as decoded after the group before (the file then
    // stands at nStart): 1. 0 for an IDR picture, which decodes right
    // wherever decoding starts, and when it cannot be decoded.
    int ShowRecoveryPoint(const SStepTarget& t, long nStart);
    // Presents the picture after the one the last step presented, when there
    // is one. Returns 1.
    int Forward(const SStepTarget& t);
    // Decodes nothing more ahead of steps back (playback goes on), unless a
    // step is under way; the kept pictures stay. Any thread.
    void StopAhead();
    // Drops the kept pictures and layouts and frees the decoder.
    void Clear();

private:
    int Load(CRecordingFile& recording, long nStart, SGroupLayout* pLayout);
    // Keeps a layout, or what a decode has since learned of it.
    void Keep(const SGroupLayout& layout);
    int Locate(CRecordingFile& recording, int64_t llReadPos, int64_t llShown, SGroupLayout* pGroup,
               int* pIndex);
    int PreviousGroup(CRecordingFile& recording, const SGroupLayout& group, SGroupLayout* pPrev);
    int Show(const SStepTarget& t, SGroupLayout& group, int nIndex, bool bBackward,
             std::unique_lock<std::mutex>& held);
    void FollowSteps(const SStepTarget& t, const SGroupLayout& group, int nIndex,
                     const SKeptPicture& shown);
    void TakeLearned();

    CPrevFrameCache m_Cache;
    CGroupDecoder m_Decoder;
    // Decodes ahead, into m_Cache, the pictures the next steps back want.
    CStepPrefetch m_Prefetch{m_Cache};
    // The group whose group before was found last, and where that starts.
    long m_nBeforeOf = -1;
    long m_nBeforeStart = -1;
    std::vector<SGroupLayout> m_Groups;
    // The picture the last step presented, and the engine's count of
    // presented pictures just after it.
    long m_nGroup = -1;
    int m_nIndex = -1;
    uint32_t m_nShownCount = 0;
};
