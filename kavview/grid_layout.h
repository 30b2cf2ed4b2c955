#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

// The grid's geometry and its time scale, as free functions.

// The largest grid has 4 x 4 cells; a side of 1 is the single view.
constexpr int kMaxGridSide = 4;
constexpr int kMaxGridCells = kMaxGridSide * kMaxGridSide;

// A side the grid takes (1 to kMaxGridSide); anything else is 1.
int ValidGridSide(int nSide);

// Cell nCell (row by row from the top left) of a grid of nSide x nSide in an
// area: the cells tile the area without gaps or overlaps, the pixels that do
// not divide evenly going to the last row and column. Empty for a cell
// outside the grid.
QRect GridCellRect(const QSize& area, int nSide, int nCell);

// The cell at a point of the area; -1 outside it.
int GridCellAt(const QSize& area, int nSide, const QPoint& point);

// The slider position (0 .. kSliderMax) of a group time within the group's
// range [llFirst, llLast]; kept within the slider, 0 for an empty range.
int GroupThumb(int64_t llStamp, int64_t llFirst, int64_t llLast);

// The group time that a slider position stands for.
int64_t GroupStampAt(int nPosition, int64_t llFirst, int64_t llLast);

// The group time nSeconds from llStamp (back when negative), kept within
// the range.
int64_t GroupStampBy(int64_t llStamp, int nSeconds, int64_t llFirst, int64_t llLast);
