#pragma once

#include <Qt>

// What a key of the player does, wherever the focus is in its windows.
enum class KeyAction {
    None,
    PauseResume,
    FullScreen,
    LeaveFullScreen,
    StepBack,    // one frame
    StepForward, // one frame
    Back10s,
    Forward10s,
    Back1Min,
    Forward1Min,
    ToStart,
    ToEnd,
    Slower,
    Faster,
    Sound,
    Open,
    Quit,
};

// The action of a key with its modifiers; None for every other key, so that
// it goes to the control it was meant for. The keypad modifier is ignored.
KeyAction ActionForKey(int nKey, Qt::KeyboardModifiers modifiers);

// Seconds that a seeking action moves the played time by; 0 for the others.
int SeekSeconds(KeyAction action);
