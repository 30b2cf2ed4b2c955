// The grid's rules that need no window: its geometry, its time scale, the
// state kept between runs and the composed snapshot.
#include "dialog_support.h"
#include "grid_layout.h"
#include "grid_snapshot.h"
#include "grid_state.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every pixel of the area lies in exactly one cell, each cell is at most a
// pixel or so apart in size from the others (the rest going to the last row
// and column), and the point lookup finds the cell that holds the point.
TEST(GridLayout, CellsTileTheAreaAndPointsFindThem) {
    const QSize areas[] = {QSize(535, 365), QSize(1280, 720), QSize(7, 5), QSize(4, 4)};
    for (const QSize& area : areas)
        for (int nSide = 1; nSide <= kMaxGridSide; ++nSide) {
            SCOPED_TRACE(std::to_string(area.width()) + "x" + std::to_string(area.height()) +
                         " side " + std::to_string(nSide));
            std::vector<int> covered(size_t(area.width() * area.height()), 0);
            for (int n = 0; n < nSide * nSide; ++n) {
                const QRect rc = GridCellRect(area, nSide, n);
                EXPECT_GE(rc.width(), area.width() / nSide);
                EXPECT_LT(rc.width(), area.width() / nSide + nSide);
                EXPECT_GE(rc.height(), area.height() / nSide);
                EXPECT_LT(rc.height(), area.height() / nSide + nSide);
                // Row by row from the top left.
                EXPECT_EQ(rc.left() == 0, n % nSide == 0);
                EXPECT_EQ(rc.top() == 0, n < nSide);
                for (int y = rc.top(); y <= rc.bottom(); ++y)
                    for (int x = rc.left(); x <= rc.right(); ++x) {
                        ASSERT_TRUE(QRect(QPoint(0, 0), area).contains(QPoint(x, y)));
                        ++covered[size_t(y * area.width() + x)];
                        ASSERT_EQ(GridCellAt(area, nSide, QPoint(x, y)), n);
                    }
            }
            EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), qsizetype(covered.size()));
        }
    EXPECT_EQ(GridCellRect(QSize(100, 100), 2, 4), QRect());
    EXPECT_EQ(GridCellRect(QSize(100, 100), 2, -1), QRect());
    EXPECT_EQ(GridCellAt(QSize(100, 100), 2, QPoint(100, 50)), -1);
    EXPECT_EQ(GridCellAt(QSize(100, 100), 2, QPoint(-1, 0)), -1);
}

TEST(GridLayout, OnlyItsSidesAreTaken) {
    const struct {
        int nSide, nValid;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 1}, {5, 1}, {-2, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ValidGridSide(c.nSide), c.nValid) << c.nSide;
}

// The slider covers the group's range: its ends are the range's ends, a
// position and the time it stands for agree, and times outside the range
// and an empty range stay on the slider.
TEST(GroupTimeScale, TheSliderCoversTheRange) {
    const int64_t llFirst = 1800000000000000, llLast = llFirst + 90000000;
    const struct {
        int64_t llStamp;
        int nThumb;
    } cases[] = {
        {llFirst, 0},
        {llLast, kSliderMax},
        {llFirst + 45000000, 500},
        {llFirst + 9000000, 100},
        {llFirst - 5000000, 0},
        {llLast + 5000000, kSliderMax},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupThumb(c.llStamp, llFirst, llLast), c.nThumb) << c.llStamp - llFirst;
    for (int nPosition : {0, 1, 250, 999, kSliderMax})
        EXPECT_EQ(GroupThumb(GroupStampAt(nPosition, llFirst, llLast), llFirst, llLast), nPosition);
    EXPECT_EQ(GroupStampAt(500, llFirst, llLast), llFirst + 45000000);
    EXPECT_EQ(GroupStampAt(-3, llFirst, llLast), llFirst);
    EXPECT_EQ(GroupStampAt(kSliderMax + 3, llFirst, llLast), llLast);
    EXPECT_EQ(GroupThumb(llFirst, llFirst, llFirst), 0);
    EXPECT_EQ(GroupStampAt(700, llFirst, llFirst), llFirst);

    EXPECT_EQ(GroupStampBy(llFirst + 40000000, 10, llFirst, llLast), llFirst + 50000000);
    EXPECT_EQ(GroupStampBy(llFirst + 40000000, -60, llFirst, llLast), llFirst);
    EXPECT_EQ(GroupStampBy(llFirst + 40000000, 60, llFirst, llLast), llLast);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The layout, the cells (files and folder channels, with empty cells
// between) and the sound cell come back from the file in a new object; the
// file's folder is made.
TEST(GridState, KeptAcrossRuns) {
    kavtest::TempDir dir;
    const QString strState = Q(dir.File("config/kavview/state"));
    const SGridSource file{Q(dir.File("a.kav")), QString(), QString()};
    const SGridSource channel{QString(), Q(dir.File("recorder")), QStringLiteral("1")};
    {
        CGridState state(strState);
        EXPECT_EQ(state.Side(), 1);
        EXPECT_EQ(state.SoundCell(), -1);
        state.SetSide(3);
        state.SetCell(0, file);
        state.SetCell(8, channel);
        state.SetCell(15, file);
        state.SetCell(15, SGridSource());
        state.SetSoundCell(8);
    }
    const CGridState state(strState);
    EXPECT_EQ(state.Side(), 3);
    EXPECT_EQ(state.SoundCell(), 8);
    for (int n = 0; n < kMaxGridCells; ++n)
        EXPECT_EQ(state.Cell(n), n == 0 ? file : n == 8 ? channel : SGridSource()) << n;
    EXPECT_TRUE(state.Cell(8).IsChannel());
    EXPECT_TRUE(state.Cell(15).IsEmpty());
}

// What a hand-edited or damaged file holds beyond what the grid takes is
// not taken; the recent recordings in the same file stay.
TEST(GridState, TakesNoValueItCannotUse) {
    kavtest::TempDir dir;
    const QString strState = Q(dir.File("state"));
    {
        QSettings settings(strState, QSettings::IniFormat);
        settings.setValue(QStringLiteral("recent/files"), QStringList{QStringLiteral("/r.kav")});
        settings.setValue(QStringLiteral("grid/side"), 7);
        settings.setValue(QStringLiteral("grid/sound"), 16);
    }
    CGridState state(strState);
    EXPECT_EQ(state.Side(), 1);
    EXPECT_EQ(state.SoundCell(), -1);
    state.SetSide(2);
    const QSettings settings(strState, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("recent/files")).toStringList(),
              QStringList{QStringLiteral("/r.kav")});
    EXPECT_EQ(settings.value(QStringLiteral("grid/side")).toInt(), 2);
}

QImage Solid(int nWidth, int nHeight, QRgb colour) {
    QImage image(nWidth, nHeight, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

QRgb At(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xffffff;
}

// Cells of the largest picture's size, row by row; a smaller picture of
// another shape is letterboxed in its cell, an empty cell is black.
TEST(GridSnapshot, ComposesTheCellsPictures) {
    const std::vector<QImage> pictures = {Solid(352, 288, 0xff0000), QImage(),
                                          Solid(176, 288, 0x0000ff), Solid(352, 288, 0x00ff00)};
    const QImage composed = ComposeGrid(pictures, 2);
    ASSERT_EQ(composed.size(), QSize(704, 576));
    const struct {
        int x, y;
        QRgb colour;
    } cases[] = {
        {10, 10, 0xff0000},   {341, 277, 0xff0000}, // the first cell, corner to corner
        {362, 10, 0x000000},  {693, 277, 0x000000}, // the empty one
        {176, 432, 0x0000ff},                       // the narrow one, centred
        {50, 432, 0x000000},  {300, 432, 0x000000}, // with black beside it
        {362, 298, 0x00ff00}, {693, 565, 0x00ff00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(At(composed, c.x, c.y), c.colour) << c.x << "," << c.y;
    EXPECT_TRUE(ComposeGrid({QImage(), QImage()}, 2).isNull());
}

// A grid picture never takes the name of one that exists.
TEST(GridSnapshot, FileNamesAreNotTakenTwice) {
    kavtest::TempDir dir;
    const QString strFolder = Q(dir.Path() + "/");
    const QString strFirst = GridSnapshotFile(strFolder);
    EXPECT_TRUE(strFirst.startsWith(strFolder));
    EXPECT_TRUE(strFirst.endsWith(QStringLiteral("/grid0.bmp"))) << strFirst.toStdString();
    QDir().mkpath(QFileInfo(strFirst).absolutePath());
    ASSERT_TRUE(Solid(4, 4, 0).save(strFirst, "BMP"));
    const QString strSecond = GridSnapshotFile(strFolder);
    // The minute may have turned meanwhile; a name in the same minute is
    // the next number.
    if (QFileInfo(strSecond).absolutePath() == QFileInfo(strFirst).absolutePath()) {
        EXPECT_TRUE(strSecond.endsWith(QStringLiteral("/grid1.bmp"))) << strSecond.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(strSecond));
}

} // namespace
