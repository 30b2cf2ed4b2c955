#pragma once

#include "stream/group_decoder.h"

#include <cstdint>
#include <vector>

// The decisions of exact frame steps, apart from the file and the decoder:
// where the picture on screen lies against a key-frame group's stamps, and
// which picture a step back or forward shows. Reading goes on after a step
// from the start of the group whose picture it shows (or, when there is no
// picture to go to, of the group on screen).

// Where a stamp lies against a group's stamps.
enum class EStampSide {
    Before, // earlier than the group's first picture: the group is too late
    Within, // between its first and its last picture
    After   // later than its last picture: a later group may hold it
};

struct SStampPlace {
    EStampSide eSide;
    // Place in the group of the picture that carries the stamp; -1 when only
    // a decode of the group can tell it (or no picture of it carries it).
    int nIndex;
};

SStampPlace PlaceStamp(const SGroupLayout& group, int64_t llStamp);
// The first of the groups within whose stamps llStamp lies; null when none.
const SGroupLayout* GroupHolding(const std::vector<SGroupLayout>& groups, int64_t llStamp);

// Which group a step shows a picture of, against the one it starts from.
enum class EStepGroup {
    None,     // no picture to go to: the group on screen stays
    Same,     // another picture of the same group
    Previous, // the last picture of the group before
    Next      // the first picture of the group after
};

struct SStepPlace {
    EStepGroup eGroup;
    // Place in that group; -1 for the previous group's last, which only its
    // layout tells (see LastPlace).
    int nIndex;
};

// The step back from place nIndex of group, in a recording whose first video
// chunk lies at nFirstChunkPos.
SStepPlace StepBack(const SGroupLayout& group, int nIndex, long nFirstChunkPos);
// The step forward from place nIndex of group, in a recording of nFileSize bytes.
SStepPlace StepForward(const SGroupLayout& group, int nIndex, long nFileSize);
// The place of a group's last picture.
int LastPlace(const SGroupLayout& group);
// Whether prev, found going back from group by key marker, ends before group
// starts: groups that the marker search passed over lie between them.
bool EndsShortOf(const SGroupLayout& prev, const SGroupLayout& group);
