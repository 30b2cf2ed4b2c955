#include "time_line_panel.h"

#include "recordings.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kBase = 1798120800LL * kSecond; // 2026-12-24 14:00:00 UTC
constexpr int kNames = 56;                        // the panel's name column

TEST(TimeLineScale, ZoomsAroundThePointerWithinAMinuteAndAWeek) {
    CTimeLineScale scale;
    scale.SetView(kBase, 3600 * kSecond, 600);
    const int64_t llAt = scale.TimeAt(150);
    scale.Zoom(0.5, 150);
    EXPECT_EQ(scale.Span(), 1800 * kSecond);
    EXPECT_NEAR(double(scale.TimeAt(150)), double(llAt), double(kSecond));
    for (int i = 0; i < 40; ++i)
        scale.Zoom(0.5, 300);
    EXPECT_EQ(scale.Span(), CTimeLineScale::kMinSpan);
    for (int i = 0; i < 40; ++i)
        scale.Zoom(2, 300);
    EXPECT_EQ(scale.Span(), CTimeLineScale::kMaxSpan);
    // Columns are whole hours, minutes or seconds, at least a second, and
    // no more than the cap however wide the panel.
    scale.SetView(kBase, CTimeLineScale::kMaxSpan, 100);
    EXPECT_EQ(scale.ColumnStep(), 2 * 3600 * kSecond);
    scale.SetView(kBase, 24 * 3600 * kSecond, 300);
    EXPECT_EQ(scale.ColumnStep(), 240 * kSecond);
    scale.SetView(kBase, 24 * 3600 * kSecond, 3000);
    EXPECT_EQ(scale.ColumnStep(), 180 * kSecond); // 216 s a column, in whole minutes
    scale.SetView(kBase, 60 * kSecond, 600);
    EXPECT_EQ(scale.ColumnStep(), kSecond);
}

class TimeLinePanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::filesystem::create_directories(s_pDir->File("rec"));
        struct Piece {
            const char* name;
            const char* source;
            int start, seconds;
        };
        for (const Piece& p : {Piece{"rec/still.kav", "color=c=gray", 0, 40},
                               Piece{"rec/moving.kav", "testsrc2", 40, 20},
                               Piece{"rec/later.kav", "color=c=gray", 180, 20}}) {
            kavtest::RecordingSpec spec;
            spec.name = p.name;
            spec.source = p.source;
            spec.timeOffset = kBase + p.start * kSecond;
            spec.seconds = p.seconds;
            spec.audio = false;
            spec.rate = 10;
            kavtest::MakeRecording(*s_pDir, spec);
        }
        s_pCatalog = KV_CATALOG_Open(s_pDir->File("catalog.db").c_str());
        ASSERT_EQ(KV_CATALOG_AddFolder(s_pCatalog, s_pDir->File("rec").c_str()), 3);
    }
    static void TearDownTestSuite() {
        KV_CATALOG_Close(s_pCatalog);
        delete s_pDir;
    }
    void SetUp() override {
        panel.resize(kNames + 600, 80);
        ASSERT_TRUE(panel.SetCatalog(s_pCatalog));
        panel.ShowTime(kBase, 240 * kSecond); // 0.4 s a column
    }
    int X(int seconds) const { return kNames + int(panel.Scale().XOf(kBase + seconds * kSecond)); }
    QColor At(const QImage& image, int seconds) const { return image.pixelColor(X(seconds), 40); }

    static kavtest::TempDir* s_pDir;
    static KV_CATALOG* s_pCatalog;
    CTimeLinePanel panel;
};

kavtest::TempDir* TimeLinePanel::s_pDir = new kavtest::TempDir;
KV_CATALOG* TimeLinePanel::s_pCatalog = nullptr;

// Recordings are bars, gaps stay dark, and movement is brighter than a
// still scene.
TEST_F(TimeLinePanel, DrawsRecordingsGapsAndActivity) {
    const QImage image = panel.grab().toImage();
    const QColor still = At(image, 20), moving = At(image, 50), gap = At(image, 120),
                 later = At(image, 190);
    EXPECT_EQ(gap, QColor(24, 24, 24));
    EXPECT_EQ(still, QColor(40, 70, 120));
    EXPECT_EQ(later, QColor(40, 70, 120));
    EXPECT_GT(moving.red(), still.red() + 60);
    panel.SetPosition(kBase + 100 * kSecond);
    const QImage marked = panel.grab().toImage();
    EXPECT_EQ(marked.pixelColor(X(100), 40), QColor(255, 64, 64));
}

// A click asks to play the channel from the time under the pointer; the
// wheel zooms around it.
TEST_F(TimeLinePanel, AClickPlaysFromThereAndTheWheelZooms) {
    QSignalSpy spy(&panel, &CTimeLinePanel::PlayAt);
    const QPointF point(X(190), 40);
    QMouseEvent press(QEvent::MouseButtonPress, point, point, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, point, point, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&panel, &press);
    QApplication::sendEvent(&panel, &release);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), "0");
    EXPECT_NEAR(double(spy[0][1].toLongLong()), double(kBase + 190 * kSecond), 0.5 * kSecond);

    const int64_t llBefore = panel.Scale().TimeAt(X(190) - kNames);
    QWheelEvent wheel(point, point, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&panel, &wheel);
    EXPECT_EQ(panel.Scale().Span(), 192 * kSecond);
    EXPECT_NEAR(double(panel.Scale().TimeAt(X(190) - kNames)), double(llBefore), 0.5 * kSecond);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TZ", "UTC", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
