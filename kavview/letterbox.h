#pragma once

#include <QRect>
#include <QSize>

// The size a decoded picture is shown at: half-height field pictures (height
// at most half the width, such as 704x288) are shown at twice their height,
// as the library doubles their lines.
QSize ShownPictureSize(int nWidth, int nHeight);

// The largest rectangle of the picture's shape centred in an area; the whole
// area when the picture's size is not known (empty).
QRect LetterboxRect(const QSize& area, const QSize& picture);
