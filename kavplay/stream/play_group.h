#pragma once

#include "base/value_table.h"
#include "engine/group_clock.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFilePlayer;

// A group of players that play in step on one clock (see CGroupClock): the
// group's calls move the clock and each member's reading, and each member's
// render thread shows its frames by the clock. Used on one thread of the
// caller's at a time, the one that also makes the calls on its members.
class CPlayGroup {
public:
    explicit CPlayGroup(const IMonotonicClock& clock = RealMonotonicClock());
    CPlayGroup(const CPlayGroup&) = delete;
    CPlayGroup& operator=(const CPlayGroup&) = delete;
    // The members leave, each paused where it is.
    virtual ~CPlayGroup();

    // A player that follows no group joins, and is moved to the group's time
    // (the first member gives the group the stamp of its picture on screen):
    // 1, or 0 when memory runs out or on the player's own threads (nothing
    // changes then).
    int Join(CFilePlayer& player);
    // A member leaves, paused where it is.
    void Leave(CFilePlayer& player);
    void Pause(bool bPause);
    // False, and nothing changes, outside -4..4.
    bool SetRate(int nRate);
    // Pauses and moves the time to the nearest stamp any member offers in
    // that direction: false, the time kept, when none offers one.
    bool Step(bool bBackward);
    void Seek(int64_t llStamp);
    int64_t Now() const { return m_pClock->Now(); }
    // From the earliest first stamp of the members' recordings to the latest
    // last one; false without members.
    bool Range(int64_t* pFirst, int64_t* pLast) const;
    // What a member shows now (KV_GROUP_WAITING .. KV_GROUP_ENDED).
    int StateOf(CFilePlayer& player) const;
    // The group a player follows, or null.
    static CPlayGroup* Of(CFilePlayer& player);
    // Some member is on its own thread, where a call that waits for it
    // would wait for itself.
    bool OnMembersThread() const;

private:
    void WakeAll();

    std::shared_ptr<CGroupClock> m_pClock;
    std::vector<CFilePlayer*> m_Members;
};

// The groups made and not yet destroyed, by value (see CValueTable).
class CGroupTable : public CValueTable<CPlayGroup, 0x4B47> {
public:
    // The library's one table.
    static CGroupTable& Groups();
};
