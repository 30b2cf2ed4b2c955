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
    // The layout: the single view, or a grid of 2x2, 3x3 or 4x4 cells.
    Single,
    Grid2,
    Grid3,
    Grid4,
};

// The action of a key with its modifiers; None for every other key, so that
// it goes to the control it was meant for. The keypad modifier is ignored.
KeyAction ActionForKey(int nKey, Qt::KeyboardModifiers modifiers);

// The cells a side of the layout that an action chooses: 1 for the single
// view, 2 to 4 for a grid; 0 for the other actions.
int LayoutSide(KeyAction action);

// Seconds that a seeking action moves the played time by; 0 for the others.
int SeekSeconds(KeyAction action);
