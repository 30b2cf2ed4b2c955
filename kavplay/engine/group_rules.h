#pragma once

#include "engine/group_pace.h"

#include <cstdint>

// What a group's rules know of one member: its recording's span and the
// stamps its render thread met (CGroupPace::kNone where unknown).
struct SMemberStamps {
    int64_t llFirst = 0;                    // first stamp of its recording
    int64_t llLast = 0;                     // last stamp of its recording
    bool bGoesOn = false;                   // a next recording waits to be played on into
    int64_t llShown = CGroupPace::kNone;    // the picture on screen
    int64_t llTaken = CGroupPace::kNone;    // the frame taken last
    int64_t llBefore = CGroupPace::kNone;   // the frame taken before it
    int64_t llInterval = CGroupPace::kNone; // between the last two frames met
    int64_t llAhead = CGroupPace::kNone;    // the next frame in line
};

// A member whose picture on screen lies further back than this from the
// group's time is in a gap of its stamps (the gap a recording's own pace
// treats as a stall).
constexpr int64_t kGroupGapUs = 1500000;

// What a member shows at the group's time llNow: KV_GROUP_WAITING before its
// recording, KV_GROUP_ENDED after the last picture of its last recording,
// KV_GROUP_GAP further than kGroupGapUs after its picture on screen, else
// KV_GROUP_PLAYING.
int MemberState(const SMemberStamps& member, int64_t llNow);

// Where a step from llNow goes for this member: forward, the stamp of its
// next frame (its first before its recording); back, the latest stamp it
// met before llNow, or one interval before the frame it took last where it
// met none (a step that lands on a key frame knows nothing before it).
// kNone when it offers none.
int64_t StepCandidate(const SMemberStamps& member, int64_t llNow, bool bBackward);

// The nearest of the candidates in the step's direction, folded one member
// at a time: llBest is kNone before the first.
int64_t NearestStep(int64_t llBest, int64_t llCandidate, bool bBackward);
