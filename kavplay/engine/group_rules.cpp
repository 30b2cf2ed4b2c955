#include "engine/group_rules.h"

#include "kavplay.h"

#include <algorithm>

namespace {

constexpr int64_t kNone = CGroupPace::kNone;

bool Known(int64_t llStamp) {
    return llStamp != kNone;
}

} // namespace

int MemberState(const SMemberStamps& member, int64_t llNow) {
    if (llNow < member.llFirst)
        return KV_GROUP_WAITING;
    if (llNow > member.llLast && !member.bGoesOn)
        return KV_GROUP_ENDED;
    if (Known(member.llShown) && llNow - member.llShown > kGroupGapUs)
        return KV_GROUP_GAP;
    return KV_GROUP_PLAYING;
}

int64_t StepCandidate(const SMemberStamps& member, int64_t llNow, bool bBackward) {
    if (!bBackward) {
        if (Known(member.llAhead) && member.llAhead > llNow)
            return member.llAhead;
        return member.llFirst > llNow ? member.llFirst : kNone;
    }
    int64_t best = kNone;
    for (const int64_t stamp : {member.llShown, member.llTaken, member.llBefore})
        if (Known(stamp) && stamp < llNow)
            best = NearestStep(best, stamp, true);
    if (!Known(best) && Known(member.llTaken) && Known(member.llInterval) &&
        member.llTaken - member.llInterval < llNow)
        best = member.llTaken - member.llInterval;
    return best;
}

int64_t NearestStep(int64_t llBest, int64_t llCandidate, bool bBackward) {
    if (!Known(llCandidate))
        return llBest;
    if (!Known(llBest))
        return llCandidate;
    return bBackward ? std::max(llBest, llCandidate) : std::min(llBest, llCandidate);
}
