#include "key_map.h"

namespace {

struct KeyBinding {
    int nKey;
    Qt::KeyboardModifiers modifiers;
    KeyAction action;
};

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;

// Keys as desktop players have them; Shift is part of the key for + on most
// layouts, so both forms count.
const KeyBinding kBindings[] = {
    {Qt::Key_Space, kNone, KeyAction::PauseResume},
    {Qt::Key_F, kNone, KeyAction::FullScreen},
    {Qt::Key_F11, kNone, KeyAction::FullScreen},
    {Qt::Key_Escape, kNone, KeyAction::LeaveFullScreen},
    {Qt::Key_Left, kNone, KeyAction::StepBack},
    {Qt::Key_Right, kNone, KeyAction::StepForward},
    {Qt::Key_Left, Qt::ShiftModifier, KeyAction::Back10s},
    {Qt::Key_Right, Qt::ShiftModifier, KeyAction::Forward10s},
    {Qt::Key_Down, kNone, KeyAction::Back1Min},
    {Qt::Key_Up, kNone, KeyAction::Forward1Min},
    {Qt::Key_Home, kNone, KeyAction::ToStart},
    {Qt::Key_End, kNone, KeyAction::ToEnd},
    {Qt::Key_BracketLeft, kNone, KeyAction::Slower},
    {Qt::Key_Minus, kNone, KeyAction::Slower},
    {Qt::Key_BracketRight, kNone, KeyAction::Faster},
    {Qt::Key_Plus, kNone, KeyAction::Faster},
    {Qt::Key_Plus, Qt::ShiftModifier, KeyAction::Faster},
    {Qt::Key_Equal, kNone, KeyAction::Faster},
    {Qt::Key_M, kNone, KeyAction::Sound},
    {Qt::Key_O, Qt::ControlModifier, KeyAction::Open},
    {Qt::Key_Q, Qt::ControlModifier, KeyAction::Quit},
    // Without a window manager nobody else turns Alt+F4 into a close.
    {Qt::Key_F4, Qt::AltModifier, KeyAction::Quit},
    {Qt::Key_1, kNone, KeyAction::Single},
    {Qt::Key_2, kNone, KeyAction::Grid2},
    {Qt::Key_3, kNone, KeyAction::Grid3},
    {Qt::Key_4, kNone, KeyAction::Grid4},
};

} // namespace

KeyAction ActionForKey(int nKey, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    for (const KeyBinding& binding : kBindings)
        if (binding.nKey == nKey && binding.modifiers == held)
            return binding.action;
    return KeyAction::None;
}

int LayoutSide(KeyAction action) {
    switch (action) {
    case KeyAction::Single:
        return 1;
    case KeyAction::Grid2:
        return 2;
    case KeyAction::Grid3:
        return 3;
    case KeyAction::Grid4:
        return 4;
    default:
        return 0;
    }
}

int SeekSeconds(KeyAction action) {
    switch (action) {
    case KeyAction::Back10s:
        return -10;
    case KeyAction::Forward10s:
        return 10;
    case KeyAction::Back1Min:
        return -60;
    case KeyAction::Forward1Min:
        return 60;
    default:
        return 0;
    }
}
