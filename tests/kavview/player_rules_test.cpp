// The player's rules that need no window: its keys, the letterbox geometry
// and the seeks by seconds.
#include "dialog_layout.h"
#include "dialog_support.h"
#include "key_map.h"
#include "letterbox.h"
#include "recent_files.h"
#include "test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(KeyMap, DesktopPlayerKeys) {
    const struct {
        int nKey;
        Qt::KeyboardModifiers modifiers;
        KeyAction action;
    } cases[] = {
        {Qt::Key_Space, Qt::NoModifier, KeyAction::PauseResume},
        {Qt::Key_Escape, Qt::NoModifier, KeyAction::LeaveFullScreen},
        {Qt::Key_F, Qt::NoModifier, KeyAction::FullScreen},
        {Qt::Key_F11, Qt::NoModifier, KeyAction::FullScreen},
        {Qt::Key_Left, Qt::NoModifier, KeyAction::StepBack},
        {Qt::Key_Right, Qt::KeypadModifier, KeyAction::StepForward},
        {Qt::Key_Left, Qt::ShiftModifier, KeyAction::Back10s},
        {Qt::Key_Right, Qt::ShiftModifier, KeyAction::Forward10s},
        {Qt::Key_Down, Qt::NoModifier, KeyAction::Back1Min},
        {Qt::Key_Up, Qt::NoModifier, KeyAction::Forward1Min},
        {Qt::Key_Home, Qt::NoModifier, KeyAction::ToStart},
        {Qt::Key_End, Qt::NoModifier, KeyAction::ToEnd},
        {Qt::Key_BracketLeft, Qt::NoModifier, KeyAction::Slower},
        {Qt::Key_Minus, Qt::KeypadModifier, KeyAction::Slower},
        {Qt::Key_BracketRight, Qt::NoModifier, KeyAction::Faster},
        {Qt::Key_Plus, Qt::ShiftModifier, KeyAction::Faster},
        {Qt::Key_M, Qt::NoModifier, KeyAction::Sound},
        {Qt::Key_O, Qt::ControlModifier, KeyAction::Open},
        {Qt::Key_Q, Qt::ControlModifier, KeyAction::Quit},
        {Qt::Key_F4, Qt::AltModifier, KeyAction::Quit},
        {Qt::Key_1, Qt::NoModifier, KeyAction::Single},
        {Qt::Key_2, Qt::NoModifier, KeyAction::Grid2},
        {Qt::Key_3, Qt::KeypadModifier, KeyAction::Grid3},
        {Qt::Key_4, Qt::NoModifier, KeyAction::Grid4},
        {Qt::Key_5, Qt::NoModifier, KeyAction::None},
        {Qt::Key_2, Qt::ControlModifier, KeyAction::None},
        // Keys of the controls themselves, and near misses, are left alone.
        {Qt::Key_Return, Qt::NoModifier, KeyAction::None},
        {Qt::Key_Tab, Qt::NoModifier, KeyAction::None},
        {Qt::Key_Q, Qt::NoModifier, KeyAction::None},
        {Qt::Key_O, Qt::NoModifier, KeyAction::None},
        {Qt::Key_Escape, Qt::ShiftModifier, KeyAction::None},
        {Qt::Key_Left, Qt::ControlModifier, KeyAction::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionForKey(c.nKey, c.modifiers), c.action)
            << std::hex << c.nKey << " " << c.modifiers.toInt();
}

TEST(KeyMap, SeekSteps) {
    EXPECT_EQ(SeekSeconds(KeyAction::Back10s), -10);
    EXPECT_EQ(SeekSeconds(KeyAction::Forward10s), 10);
    EXPECT_EQ(SeekSeconds(KeyAction::Back1Min), -60);
    EXPECT_EQ(SeekSeconds(KeyAction::Forward1Min), 60);
    EXPECT_EQ(SeekSeconds(KeyAction::StepBack), 0);
}

TEST(KeyMap, LayoutSides) {
    EXPECT_EQ(LayoutSide(KeyAction::Single), 1);
    EXPECT_EQ(LayoutSide(KeyAction::Grid2), 2);
    EXPECT_EQ(LayoutSide(KeyAction::Grid3), 3);
    EXPECT_EQ(LayoutSide(KeyAction::Grid4), 4);
    EXPECT_EQ(LayoutSide(KeyAction::PauseResume), 0);
}

TEST(SeekPercent, StaysWithinTheFile) {
    EXPECT_FLOAT_EQ(SeekPercent(50, 10, 200), 30.0f);
    EXPECT_FLOAT_EQ(SeekPercent(50, -60, 200), 0.0f);
    EXPECT_FLOAT_EQ(SeekPercent(190, 60, 200), 100.0f);
    EXPECT_FLOAT_EQ(SeekPercent(5, 10, 0), 0.0f);
}

TEST(Letterbox, ShownSizeDoublesFieldPictures) {
    EXPECT_EQ(ShownPictureSize(704, 288), QSize(704, 576));
    EXPECT_EQ(ShownPictureSize(352, 144), QSize(352, 288));
    EXPECT_EQ(ShownPictureSize(704, 576), QSize(704, 576));
    EXPECT_EQ(ShownPictureSize(1280, 720), QSize(1280, 720));
    EXPECT_EQ(ShownPictureSize(0, 720), QSize());
}

TEST(Letterbox, KeepsTheShapeCentred) {
    const struct {
        QSize area, picture;
        QRect expected;
    } cases[] = {
        // Wider area: bars left and right.
        {QSize(535, 365), QSize(704, 576), QRect(44, 0, 446, 365)},
        // Taller area: bars above and below.
        {QSize(535, 365), QSize(1280, 720), QRect(0, 32, 535, 301)},
        {QSize(1024, 768), QSize(1280, 720), QRect(0, 96, 1024, 576)},
        {QSize(1024, 768), QSize(704, 576), QRect(42, 0, 939, 768)},
        // The same shape, and an unknown picture: the whole area.
        {QSize(640, 360), QSize(1280, 720), QRect(0, 0, 640, 360)},
        {QSize(535, 365), QSize(), QRect(0, 0, 535, 365)},
        // Never less than a pixel.
        {QSize(10, 1), QSize(1, 100), QRect(4, 0, 1, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LetterboxRect(c.area, c.picture), c.expected)
            << c.area.width() << "x" << c.area.height() << " " << c.picture.width() << "x"
            << c.picture.height();
}

TEST(DialogLayout, TheAreaTakesTheRoomAndTheControlsKeepToTheBottom) {
    const QRect rc(10, 20, 30, 40);
    const struct {
        Growth growth;
        QSize extra;
        QRect expected;
    } cases[] = {
        {Growth::Area, QSize(100, 50), QRect(10, 20, 130, 90)},
        {Growth::Width, QSize(100, 50), QRect(10, 70, 130, 40)},
        {Growth::None, QSize(100, 50), QRect(10, 70, 30, 40)},
        // At the first size, and below it, everything stays.
        {Growth::Area, QSize(0, 0), rc},
        {Growth::Width, QSize(-5, -5), rc},
        {Growth::None, QSize(-5, 0), rc},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrownRect(rc, c.growth, c.extra), c.expected) << int(c.growth);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Ten recordings at most, newest first and each once, with the last one's
// folder; kept across runs in the state file, whose folder is made.
TEST(RecentFiles, KeepsTheLastTenAndTheirFolder) {
    kavtest::TempDir dir;
    const QString strState = Q(dir.File("config/kavview/state"));
    {
        CRecentFiles recent(strState);
        EXPECT_TRUE(recent.Files().isEmpty());
        EXPECT_TRUE(recent.LastFolder().isEmpty());
        for (int n = 0; n < 12; ++n)
            recent.Add(Q(dir.File("r" + std::to_string(n) + ".kav")));
        recent.Add(Q(dir.File("r5.kav")));
        recent.Add(Q(dir.File("sub/../other/last.kav")));
    }
    const CRecentFiles recent(strState);
    const QStringList expected = {Q(dir.File("other/last.kav")), Q(dir.File("r5.kav")),
                                  Q(dir.File("r11.kav")),        Q(dir.File("r10.kav")),
                                  Q(dir.File("r9.kav")),         Q(dir.File("r8.kav")),
                                  Q(dir.File("r7.kav")),         Q(dir.File("r6.kav")),
                                  Q(dir.File("r4.kav")),         Q(dir.File("r3.kav"))};
    EXPECT_EQ(recent.Files(), expected);
    EXPECT_EQ(recent.LastFolder(), Q(dir.File("other")));
}

TEST(RecentFiles, WithoutAStateFileKeepsThemForTheRunOnly) {
    CRecentFiles recent{QString()};
    recent.Add(QStringLiteral("/tmp/a.kav"));
    EXPECT_EQ(recent.Files(), QStringList({QStringLiteral("/tmp/a.kav")}));
    EXPECT_EQ(recent.LastFolder(), QStringLiteral("/tmp"));
}

} // namespace
