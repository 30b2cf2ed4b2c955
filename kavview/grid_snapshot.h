#pragma once

#include <QImage>
#include <QString>

#include <vector>

// One picture of the whole grid from the cells' pictures, row by row from
// the top left (a null image for a cell with none). Every cell of the
// composed picture has the size of the largest picture given, so that no
// picture is shown smaller than it was decoded; each picture keeps its shape
// in its cell, centred, and whatever it leaves free, like an empty cell, is
// black. Null when no cell has a picture.
QImage ComposeGrid(const std::vector<QImage>& cells, int nSide);

// A file name in strFolder for a grid picture taken now:
// strFolder/yyyyMMddhhmm/gridN.bmp with the first N whose file does not
// exist, so that no picture replaces another (the cells' own snapshots
// share the minute's folder).
QString GridSnapshotFile(const QString& strFolder);
