#pragma once

#include <QRect>
#include <QSize>

// How a control of the dialog follows the dialog's growth beyond its first
// size: the video area takes all of it, the slider its width and keeps to
// the bottom, every other control keeps its place relative to the bottom
// left corner.
enum class Growth { Area, Width, None };

// A control's place for a dialog that is `extra` larger than its first size
// (never smaller), where the control's first place was rcFirst.
QRect GrownRect(const QRect& rcFirst, Growth growth, const QSize& extra);
