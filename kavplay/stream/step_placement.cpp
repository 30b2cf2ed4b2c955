#include "stream/step_placement.h"

SStampPlace PlaceStamp(const SGroupLayout& group, int64_t llStamp) {
    EStampSide side = EStampSide::Within;
    if (llStamp < group.stamps.front())
        side = EStampSide::Before;
    else if (llStamp > group.stamps.back())
        side = EStampSide::After;
    return {side, PlaceOf(group, llStamp)};
}

const SGroupLayout* GroupHolding(const std::vector<SGroupLayout>& groups, int64_t llStamp) {
    for (const SGroupLayout& group : groups)
        if (PlaceStamp(group, llStamp).eSide == EStampSide::Within)
            return &group;
    return nullptr;
}

SStepPlace StepBack(const SGroupLayout& group, int nIndex, long nFirstChunkPos) {
    if (nIndex > 0)
        return {EStepGroup::Same, nIndex - 1};
    if (group.nStart <= nFirstChunkPos)
        return {EStepGroup::None, nIndex};
    return {EStepGroup::Previous, -1};
}

SStepPlace StepForward(const SGroupLayout& group, int nIndex, long nFileSize) {
    if (size_t(nIndex + 1) < group.stamps.size())
        return {EStepGroup::Same, nIndex + 1};
    if (group.nEnd >= nFileSize)
        return {EStepGroup::None, nIndex};
    return {EStepGroup::Next, 0};
}

int LastPlace(const SGroupLayout& group) {
    return int(group.stamps.size()) - 1;
}

bool EndsShortOf(const SGroupLayout& prev, const SGroupLayout& group) {
    return prev.nEnd < group.nStart && prev.nEnd > prev.nStart;
}
