#include "about_dlg.h"
#include "dialog_support.h"
#include "export_dlg.h"
#include "kav_version.h"
#include "kavview_dlg.h"
#include "language.h"
#include "letterbox.h"
#include "play_slider.h"
#include "time_line_panel.h"
#include "video_static.h"

#include "recordings.h"
#include "strict_records.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QWheelEvent>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

// Xlib, included by the server helper, defines names that Qt uses.
#include "xvfb.h"

void PrintTo(const QString& strText, std::ostream* pStream) {
    *pStream << '"' << strText.toStdString() << '"';
}

void PrintTo(const QStringList& texts, std::ostream* pStream) {
    *pStream << '{' << texts.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A program folder with a copy of the shipped language files and of the
// configuration file.
class ProgramDir {
public:
    // nLanguage 1 or 2 picks a shipped language; 0 makes the configured
    // entry one without a language code.
    explicit ProgramDir(int nLanguage) {
        const fs::path bin = kavtest::BinDir();
        fs::create_directories(m_Dir.File("data"));
        fs::copy(bin / "Lang", m_Dir.File("Lang"), fs::copy_options::recursive);
        std::string config = "[sysbase]\ndefaultLanguage=1\n[language_list]\nlanguage1=no code\n";
        if (nLanguage != 0) {
            config = ReadText(bin / "data/sysopn");
            const size_t nAt = config.find("defaultLanguage=1");
            if (nAt != std::string::npos)
                config[nAt + 16] = static_cast<char>('0' + nLanguage);
        }
        std::ofstream(m_Dir.File("data/sysopn"), std::ios::binary) << config;
    }
    std::string Exe() const { return m_Dir.File("kavview"); }
    std::string Config() const { return m_Dir.File("data/sysopn"); }
    void RemoveLanguages() const { fs::remove_all(m_Dir.File("Lang")); }

private:
    kavtest::TempDir m_Dir;
};

QString Text(const QWidget& dialog, const char* pszId) {
    QWidget* pControl = dialog.findChild<QWidget*>(QLatin1String(pszId));
    if (auto* pButton = qobject_cast<QPushButton*>(pControl))
        return pButton->text();
    if (auto* pLabel = qobject_cast<QLabel*>(pControl))
        return pLabel->text();
    ADD_FAILURE() << "no control " << pszId;
    return QString();
}

QPushButton* Button(const QWidget& dialog, const char* pszId) {
    return dialog.findChild<QPushButton*>(QLatin1String(pszId));
}

// Runs `action` on each modal dialog of type T that opens while `run` runs,
// until the action says it is done with it, and then closes the dialog if
// the action left it open. The number of dialogs handled.
template <typename T>
int WithModal(const std::function<void()>& run, const std::function<bool(T&)>& action) {
    int nHandled = 0;
    int nTicks = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A dialog that the action cannot finish must not hang the test.
        if (++nTicks > 250) {
            if (auto* pStuck = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "a modal dialog stayed open";
                pStuck->reject();
            }
            return;
        }
        auto* pModal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!pModal || !pModal->isVisible() || !action(*pModal))
            return;
        ++nHandled;
        if (pModal->isVisible())
            pModal->reject();
    });
    poll.start();
    run();
    return nHandled;
}

// The texts of the message boxes shown while `run` runs.
QStringList Messages(const std::function<void()>& run) {
    QStringList texts;
    WithModal<QMessageBox>(run, [&texts](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), QApplication::applicationName());
        texts << box.text();
        return true;
    });
    return texts;
}

// How long a test waits for what the dialog is to do: long enough that a
// loaded machine passes, while a passing test returns as soon as it happens.
constexpr int kWaitMs = 15000;

bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs) {
    return QTest::qWaitFor(condition, nTimeoutMs);
}

// The user's configuration folder of the test's own home.
std::string UserConfigDir() {
    return std::getenv("XDG_CONFIG_HOME");
}

// The dialog on screen with the language of the built program's own files.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No language choice of an earlier test stays.
        fs::remove_all(UserConfigDir() + "/kavview");
        Show(kavtest::BinDir() + "/kavview");
    }

    void Show(const std::string& exe) {
        m_pDialog.reset();
        m_pLanguage = std::make_unique<CLanguage>(exe.c_str());
        m_pDialog = std::make_unique<CKavviewDlg>(*m_pLanguage);
        m_pDialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDialog.get()));
    }

    // A small recording of kavmux's test pattern, or of an ffmpeg source.
    std::string Recording(double dSeconds = 1, bool bAudio = true, const char* pszSource = "") {
        kavtest::RecordingSpec spec;
        spec.width = 176;
        spec.height = 144;
        spec.seconds = dSeconds;
        spec.audio = bAudio;
        spec.source = pszSource;
        return kavtest::MakeRecording(m_Dir, spec);
    }

    QString String(int n) const {
        return LanguageTexts(m_pLanguage->Strings(), m_pLanguage->StringCount())[n];
    }

    kavtest::TempDir m_Dir;
    std::unique_ptr<CLanguage> m_pLanguage;
    std::unique_ptr<CKavviewDlg> m_pDialog;
};

CKavviewDlg& Dialog(const std::unique_ptr<CKavviewDlg>& p) {
    return *p;
}

constexpr const char* kPlaybackButtons[] = {"1043", "1044", "1045", "1013", "1050", "1051", "1052"};

void ExpectNoFileState(const CKavviewDlg& dialog) {
    EXPECT_EQ(dialog.Handle(), nullptr);
    EXPECT_TRUE(Button(dialog, "1041")->isEnabled());
    for (const char* pszId : kPlaybackButtons)
        EXPECT_FALSE(Button(dialog, pszId)->isEnabled()) << pszId;
    EXPECT_TRUE(Button(dialog, "1006")->isEnabled());
    EXPECT_TRUE(dialog.Slider()->isEnabled());
}

void ExpectPlayingState(const CKavviewDlg& dialog) {
    EXPECT_NE(dialog.Handle(), nullptr);
    EXPECT_FALSE(Button(dialog, "1041")->isEnabled());
    for (const char* pszId : kPlaybackButtons)
        EXPECT_TRUE(Button(dialog, pszId)->isEnabled()) << pszId;
}

// Whether an area shows kavmux's test pattern: its leftmost colour bar, a
// sixth of the width, is red over much of its height (the time text and
// moving shapes cover the rest).
bool ShowsTestPattern(const QImage& image, const QRect& rcArea) {
    if (image.isNull() || !image.rect().contains(rcArea))
        return false;
    const int x = rcArea.left() + rcArea.width() / 12;
    int nRed = 0;
    constexpr int kSamples = 20;
    for (int i = 0; i < kSamples; ++i) {
        const QColor colour =
            image.pixelColor(x, rcArea.top() + rcArea.height() * (i + 5) / (kSamples + 10));
        if (colour.red() > 160 && colour.green() < 90 && colour.blue() < 90)
            ++nRed;
    }
    return nRed >= kSamples * 2 / 5;
}

QImage Grab(WId window) {
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

TEST(LanguageTexts, DecodesAFileAsAWhole) {
    // 停止 in GB2312 (CD A3 D6 B9) is also valid UTF-8; the other string is not.
    const char* const gb[] = {"\xCD\xA3\xD6\xB9", "\xB4\xF2\xBF\xAA"};
    EXPECT_EQ(LanguageTexts(gb, 2), QStringList({QStringLiteral("停止"), QStringLiteral("打开")}));
    const char* const utf8[] = {"\xC3\x96"
                                "ffnen",
                                "停止"};
    EXPECT_EQ(LanguageTexts(utf8, 2),
              QStringList({QStringLiteral("Öffnen"), QStringLiteral("停止")}));
    // A broken byte costs one character, not the text.
    const char* const broken[] = {"\xB4\xF2\xFF\xBF\xAA"};
    EXPECT_EQ(LanguageTexts(broken, 1), QStringList({QStringLiteral("打\uFFFD开")}));
}

TEST(Formats, TimeRateAndFilter) {
    EXPECT_EQ(FormatClock(QStringLiteral("T"), 3725), QStringLiteral("T:01:02:05"));
    EXPECT_EQ(FormatClock(QStringLiteral("T"), 360000), QStringLiteral("T:100:00:00"));
    EXPECT_EQ(FormatRate(QStringLiteral("R"), -4), QStringLiteral("R:-4"));
    // Labels are shown as they stand, whatever they hold.
    EXPECT_EQ(FormatClock(QStringLiteral("T%1%2"), 3725), QStringLiteral("T%1%2:01:02:05"));
    EXPECT_EQ(FormatRate(QStringLiteral("R%2"), 1), QStringLiteral("R%2:1"));
    EXPECT_EQ(FileDialogFilter(QStringLiteral("Recordings (*.kav)|*.kav|All files (*.*)|*.*||")),
              QStringLiteral("Recordings (*.kav);;All files (*)"));
    EXPECT_EQ(FileDialogFilter(QStringLiteral("Video|*.kav;*.h264||")),
              QStringLiteral("Video (*.kav *.h264)"));
}

TEST(Formats, ThumbAndSeek) {
    EXPECT_EQ(ThumbPosition(59, 118), 500);
    EXPECT_EQ(ThumbPosition(0, 118), 0);
    EXPECT_EQ(ThumbPosition(118, 118), 1000);
    EXPECT_EQ(ThumbPosition(5, 0), 0);
    EXPECT_EQ(ThumbPosition(300, 118), 1000);
    EXPECT_EQ(SliderPercent(250), 25.0f);
    EXPECT_EQ(SliderPercent(1000), 100.0f);
}

struct CaptionCase {
    int nLanguage;
    const char* pszOpen;
    const char* pszStop;
    const char* pszPrevious;
    const char* pszSwitch;
    const char* pszTitle;
    const char* pszAboutItem;
    const char* pszAboutTitle;
    const char* pszOk;
    const char* pszFilter;
    const char* pszExportItem;
    const char* pszKeepShapeItem;
    const char* pszKeysItem;
    const char* pszRecentItem;
    const char* pszFolderItem;
    const char* pszTimeLineItem;
    const char* pszLayoutItem;
    // What the key list's last line, the grid's drop, says.
    const char* pszDropLine;
};

void PrintTo(const CaptionCase& c, std::ostream* pStream) {
    *pStream << "language " << c.nLanguage;
}

class Captions : public DialogTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(Captions, ComeFromTheShippedLanguage) {
    const CaptionCase& c = GetParam();
    const ProgramDir program(c.nLanguage);
    Show(program.Exe());
    CKavviewDlg& dialog = Dialog(m_pDialog);
    EXPECT_EQ(Text(dialog, "1041"), QString::fromUtf8(c.pszOpen));
    EXPECT_EQ(Text(dialog, "1044"), QString::fromUtf8(c.pszStop));
    EXPECT_EQ(Text(dialog, "1050"), QString::fromUtf8(c.pszPrevious));
    EXPECT_FALSE(Button(dialog, "1050")->isVisible());
    EXPECT_EQ(Text(dialog, "1006"), QString::fromUtf8(c.pszSwitch));
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.pszTitle));
    auto* pAbout = dialog.findChild<QAction*>(QStringLiteral("IDM_ABOUTBOX"));
    ASSERT_NE(pAbout, nullptr);
    EXPECT_EQ(pAbout->text(), QString::fromUtf8(c.pszAboutItem));
    ExpectNoFileState(dialog);

    // A right click anywhere on the dialog offers the export and the About item.
    QStringList menuItems;
    QTimer::singleShot(200, [&menuItems] {
        if (auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* pAction : pMenu->actions())
                menuItems << pAction->text();
            pMenu->close();
        }
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5),
                                 dialog.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dialog.Video(), &rightClick);
    EXPECT_EQ(
        menuItems,
        QStringList({QString::fromUtf8(c.pszKeepShapeItem), QString::fromUtf8(c.pszLayoutItem),
                     QString::fromUtf8(c.pszRecentItem), QString::fromUtf8(c.pszFolderItem),
                     QString::fromUtf8(c.pszTimeLineItem), QString::fromUtf8(c.pszExportItem),
                     QString::fromUtf8(c.pszKeysItem), QString::fromUtf8(c.pszAboutItem)}));

    // The key list ends with the grid's lines.
    auto* pKeys = dialog.findChild<QAction*>(QStringLiteral("IDM_KEYS"));
    ASSERT_NE(pKeys, nullptr);
    QString strKeys;
    WithModal<QMessageBox>([pKeys] { pKeys->trigger(); },
                           [&strKeys](QMessageBox& box) {
                               strKeys = box.text();
                               return true;
                           });
    EXPECT_TRUE(strKeys.endsWith(
        QStringLiteral("&nbsp;&nbsp;%1</td></tr></table>").arg(QString::fromUtf8(c.pszDropLine))))
        << strKeys.toStdString();

    const int nAbouts =
        WithModal<CAboutDlg>([pAbout] { pAbout->trigger(); },
                             [&](CAboutDlg& about) {
                                 EXPECT_EQ(about.windowTitle(), QString::fromUtf8(c.pszAboutTitle));
                                 EXPECT_EQ(Text(about, "1003"), QString::fromUtf8(c.pszTitle));
                                 EXPECT_EQ(Text(about, "1"), QString::fromUtf8(c.pszOk));
                                 QStringList labels;
                                 for (QLabel* pLabel : about.findChildren<QLabel*>())
                                     labels << pLabel->text();
                                 EXPECT_TRUE(labels.contains(QStringLiteral(" " KAV_VERSION)));
                                 return true;
                             });
    EXPECT_EQ(nAbouts, 1);

    // The file dialog offers the language's filter; choosing a file plays it.
    const std::string path = Recording();
    WithModal<QFileDialog>([&] { dialog.OnButtonFile(); },
                           [&](QFileDialog& files) {
                               EXPECT_EQ(files.nameFilters().join(QStringLiteral(";;")),
                                         QString::fromUtf8(c.pszFilter));
                               // Typed into the name field, as a user would.
                               auto* pName = qobject_cast<QLineEdit*>(files.focusWidget());
                               if (!pName)
                                   return false;
                               pName->setText(QString::fromStdString(path));
                               static_cast<QDialog&>(files).accept();
                               return true;
                           });
    ExpectPlayingState(dialog);
    EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(path));
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, Captions,
    ::testing::Values(CaptionCase{1, "打开", "停止", "上一帧", "English", "简易播放器",
                                  "关于简易播放器(&A)...", "关于简易播放器", "确定",
                                  "录像文件 (*.kav);;所有文件 (*)", "导出(&E)...", "保持画面比例",
                                  "快捷键(&K)...", "最近的录像(&R)", "打开文件夹(&F)...", "时间轴",
                                  "布局(&L)", "在该画面中播放"},
                      CaptionCase{2, "Open", "Stop", "Prev frame", "Chinese", "Simple Player",
                                  "&About Simple Player...", "About Simple Player", "OK",
                                  "Recordings (*.kav);;All files (*)", "&Export...",
                                  "Keep the picture's shape", "&Keys...", "&Recent recordings",
                                  "Open &folder...", "Time line", "&Layout",
                                  "It plays in that cell"}),
    [](const auto& info) { return info.param.nLanguage == 1 ? "chnsm" : "engl"; });

// Latin, digits and Chinese captions are drawn by one family, the one the
// dialog asks for: no script falls back to a family of its own.
TEST_F(DialogTest, OneFontFamilyDrawsLatinAndChinese) {
    const ProgramDir program(1);
    Show(program.Exe());
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const QFont font = dialog.font();
    EXPECT_EQ(QFontInfo(font).family(), font.family());
    EXPECT_NE(font.family(), QStringLiteral("SimSun")) << "fontconfig found no family for both";
    const QFontMetrics metrics(font);
    QString strShown;
    for (const char* pszId : {"1041", "1043", "1047", "1049", "1048", "1006"})
        strShown += Text(dialog, pszId);
    strShown += QStringLiteral("0123456789:-ABCXYZabcxyz") + dialog.windowTitle();
    for (const QChar c : strShown)
        EXPECT_TRUE(metrics.inFont(c)) << font.family().toStdString() << " lacks U+" << std::hex
                                       << static_cast<int>(c.unicode());
    // The dialog takes its size from the base units of that font.
    EXPECT_EQ(dialog.size(), CDialogUnits(font).Size(321, 275));
}

TEST_F(DialogTest, IsLaidOutFromTheTemplate) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const CDialogUnits units(dialog.font());
    EXPECT_EQ(dialog.size(), units.Size(321, 275));
    EXPECT_EQ(dialog.Video()->geometry(), units.Rect(0, 0, 321, 219));
    EXPECT_EQ(Button(dialog, "1051")->geometry(), units.Rect(180, 251, 43, 14));
    // Tab order of the template, the hidden button included.
    const char* const order[] = {"1040", "1041", "1044", "1045", "1013",
                                 "1043", "1050", "1051", "1052", "1006"};
    QWidget* pWidget = dialog.Slider();
    for (const char* pszId : order) {
        EXPECT_EQ(pWidget->objectName(), QLatin1String(pszId));
        do
            pWidget = pWidget->nextInFocusChain();
        while (!(pWidget->focusPolicy() & Qt::TabFocus));
    }
}

// Larger, the video area takes the room, the controls keep to the bottom,
// and the picture keeps its shape in the larger area; back at its first size
// the dialog is laid out from the template again.
TEST_F(DialogTest, ResizedTheAreaGrowsAndTheControlsKeepToTheBottom) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const CDialogUnits units(dialog.font());
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(4, false))));
    const QSize first = dialog.size();
    dialog.resize(first + QSize(300, 200));
    ASSERT_TRUE(WaitFor([&] { return dialog.size() == first + QSize(300, 200); }, kWaitMs));
    EXPECT_EQ(dialog.Video()->geometry(), units.Rect(0, 0, 321, 219).adjusted(0, 0, 300, 200));
    EXPECT_EQ(dialog.Slider()->geometry(),
              units.Rect(0, 221, 321, 11).translated(0, 200).adjusted(0, 0, 300, 0));
    EXPECT_EQ(Button(dialog, "1051")->geometry(), units.Rect(180, 251, 43, 14).translated(0, 200));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("1048"))->geometry(),
              units.Rect(158, 236, 109, 8).translated(0, 200));
    const QSize area = dialog.Video()->size();
    const QRect rcPicture = dialog.Video()->PictureRect();
    EXPECT_TRUE(rcPicture.height() == area.height() || rcPicture.width() == area.width());
    EXPECT_NEAR(double(rcPicture.width()) / rcPicture.height(), 176.0 / 144.0, 0.01);
    const WId nWindow = dialog.Video()->winId();
    EXPECT_TRUE(WaitFor([&] { return ShowsTestPattern(Grab(nWindow), rcPicture); }, kWaitMs));

    // Not smaller than the template.
    dialog.resize(first - QSize(50, 50));
    EXPECT_EQ(dialog.size(), first);
    EXPECT_EQ(dialog.Video()->geometry(), units.Rect(0, 0, 321, 219));
    EXPECT_EQ(Button(dialog, "1051")->geometry(), units.Rect(180, 251, 43, 14));
}

TEST_F(DialogTest, EnableStatesAndTimesFromOpenToTheEndOfTheFile) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    // Long enough that the played time is shown at least once while it plays,
    // however busy the machine.
    const std::string path = Recording(3.5);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    ExpectPlayingState(dialog);
    EXPECT_EQ(Text(dialog, "1047"), String(8) + QStringLiteral(":00:00:03"));
    EXPECT_EQ(Text(dialog, "1049"), String(9) + QStringLiteral(":0"));
    EXPECT_EQ(Text(dialog, "1048"), String(10) + QStringLiteral("00:00:00"));
    ASSERT_TRUE(
        WaitFor([&] { return Text(dialog, "1048").startsWith(String(10) + ":00:00:0"); }, kWaitMs));

    // The library's end-of-file message stops and closes; the texts stay.
    ASSERT_TRUE(WaitFor([&] { return dialog.Handle() == nullptr; }, kWaitMs));
    ExpectNoFileState(dialog);
    EXPECT_EQ(Text(dialog, "1047"), String(8) + QStringLiteral(":00:00:03"));
    EXPECT_TRUE(Text(dialog, "1048").startsWith(String(10) + ":00:00:0"));
    EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(path));
}

TEST_F(DialogTest, RateWalk) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const std::string path = Recording(2, false);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    QPushButton* pSlow = Button(dialog, "1045");
    QPushButton* pQuick = Button(dialog, "1013");
    struct Step {
        QPushButton* pButton;
        int nRate;
        bool bSlow, bQuick;
    };
    const Step steps[] = {
        {pQuick, 1, true, true},  {pQuick, 2, true, true},  {pQuick, 3, true, true},
        {pQuick, 4, true, false}, {pSlow, 3, true, true},   {pSlow, 2, true, true},
        {pSlow, 1, true, true},   {pSlow, 0, true, true},   {pSlow, -1, true, true},
        {pSlow, -2, true, true},  {pSlow, -3, true, true},  {pSlow, -4, false, true},
        {pQuick, -3, true, true}, {pQuick, -2, true, true}, {pQuick, -1, true, true},
        {pQuick, 0, true, true},  {pQuick, 1, true, true},  {pQuick, 2, true, true},
        {pQuick, 3, true, true}};
    for (const Step& step : steps) {
        QTest::mouseClick(step.pButton, Qt::LeftButton);
        EXPECT_EQ(dialog.Rate(), step.nRate);
        EXPECT_EQ(Text(dialog, "1049"), String(9) + ":" + QString::number(step.nRate));
        EXPECT_EQ(pSlow->isEnabled(), step.bSlow) << step.nRate;
        EXPECT_EQ(pQuick->isEnabled(), step.bQuick) << step.nRate;
    }
    // Stopped at rate 3, the rate stays until another file is opened.
    QTest::mouseClick(Button(dialog, "1044"), Qt::LeftButton);
    ExpectNoFileState(dialog);
    EXPECT_EQ(Text(dialog, "1049"), String(9) + ":3");
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    EXPECT_EQ(Text(dialog, "1049"), String(9) + ":0");
    EXPECT_TRUE(pSlow->isEnabled());
    EXPECT_TRUE(pQuick->isEnabled());
}

TEST_F(DialogTest, PauseAndFrameSteps) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const std::string path = Recording(2, false);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    QPushButton* pPause = Button(dialog, "1043");
    EXPECT_FALSE(dialog.Paused());
    QTest::mouseClick(pPause, Qt::LeftButton);
    EXPECT_TRUE(dialog.Paused());
    EXPECT_EQ(pPause->text(), String(1));
    QTest::mouseClick(pPause, Qt::LeftButton);
    EXPECT_FALSE(dialog.Paused());
    QTest::mouseClick(Button(dialog, "1051"), Qt::LeftButton);
    EXPECT_TRUE(dialog.Paused());
    QTest::mouseClick(pPause, Qt::LeftButton);
    EXPECT_FALSE(dialog.Paused());
    dialog.OnButtonPrevFrame();
    EXPECT_TRUE(dialog.Paused());
    // A newly opened file plays.
    dialog.OnButtonStop();
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    EXPECT_FALSE(dialog.Paused());
    ASSERT_TRUE(WaitFor([&] { return dialog.Handle() == nullptr; }, 10000))
        << "the file does not play to its end";
}

// After a frame step the library's Pause puts its rate back to normal: so
// does the dialog, with both rate buttons usable again.
TEST_F(DialogTest, PauseAfterAFrameStepShowsTheNormalRate) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(2, false))));
    QPushButton* pSlow = Button(dialog, "1045");
    QPushButton* pQuick = Button(dialog, "1013");
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(pSlow, Qt::LeftButton);
    ASSERT_FALSE(pSlow->isEnabled());
    QTest::mouseClick(Button(dialog, "1051"), Qt::LeftButton);
    EXPECT_EQ(Text(dialog, "1049"), String(9) + ":-4");
    QTest::mouseClick(Button(dialog, "1043"), Qt::LeftButton);
    EXPECT_EQ(dialog.Rate(), 0);
    EXPECT_EQ(Text(dialog, "1049"), String(9) + ":0");
    EXPECT_TRUE(pSlow->isEnabled());
    EXPECT_TRUE(pQuick->isEnabled());
    // Without a step in between, Pause leaves the rate alone.
    QTest::mouseClick(pQuick, Qt::LeftButton);
    QTest::mouseClick(Button(dialog, "1043"), Qt::LeftButton);
    QTest::mouseClick(Button(dialog, "1043"), Qt::LeftButton);
    EXPECT_EQ(Text(dialog, "1049"), String(9) + ":1");
}

TEST_F(DialogTest, ArrowKeysStepFramesWhereverTheFocusIs) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const std::string path = Recording(6, false);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    ASSERT_TRUE(WaitFor([&] { return KV_H264_GetPlayedTime(dialog.Handle()) >= 2; }, kWaitMs));
    // On the slider, whose own arrow keys would move the thumb.
    CPlaySlider* pSlider = dialog.Slider();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    pSlider->setFocus();
    QTest::keyClick(pSlider, Qt::Key_Right);
    EXPECT_TRUE(dialog.Paused());
    QTest::keyClick(pSlider, Qt::Key_Left);
    const int nPlayed = KV_H264_GetPlayedTime(dialog.Handle());
    // Back frame by frame: 25 steps go back one second of the 25 fps stamps.
    for (int n = 0; n < 25; ++n)
        QTest::keyClick(pSlider, Qt::Key_Left);
    EXPECT_TRUE(dialog.Paused());
    EXPECT_EQ(KV_H264_GetPlayedTime(dialog.Handle()), nPlayed - 1);
    // Pause resumes after the steps, as after the buttons.
    QTest::mouseClick(Button(dialog, "1043"), Qt::LeftButton);
    EXPECT_FALSE(dialog.Paused());
}

TEST_F(DialogTest, ThumbFollowsTheTimeAndSeeksWhenLetGo) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const std::string path = Recording(12, false);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    CPlaySlider* pSlider = dialog.Slider();
    ASSERT_TRUE(WaitFor([&] { return pSlider->value() > 0; }, kWaitMs));
    EXPECT_LT(pSlider->value(), 300);

    // Held on the thumb and moved to 250, the thumb stays there over timer
    // ticks; letting go seeks to a quarter of the file.
    const QPoint press(2, pSlider->height() / 2);
    pSlider->setValue(0);
    QTest::mousePress(pSlider, Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_TRUE(pSlider->LButtonDown());
    pSlider->setValue(250);
    QTest::qWait(1100);
    EXPECT_EQ(pSlider->value(), 250);
    QTest::mouseRelease(pSlider, Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_FALSE(pSlider->LButtonDown());
    const int nTotal = KV_H264_GetFileTime(dialog.Handle());
    ASSERT_TRUE(WaitFor(
        [&] {
            const int nPlayed = KV_H264_GetPlayedTime(dialog.Handle());
            return nPlayed >= nTotal / 4 - 1 && nPlayed <= nTotal / 4 + 1;
        },
        kWaitMs))
        << KV_H264_GetPlayedTime(dialog.Handle()) << " of " << nTotal;
    ASSERT_TRUE(WaitFor([&] { return pSlider->value() >= 150; }, kWaitMs));
}

// The seconds of a "label:hh:mm:ss" text.
int ClockSeconds(const QString& strText) {
    const QStringList parts = strText.split(QChar(':'));
    if (parts.size() < 3)
        return -1;
    const int n = int(parts.size());
    return parts[n - 3].toInt() * 3600 + parts[n - 2].toInt() * 60 + parts[n - 1].toInt();
}

// Hovering shows the time under the pointer; a press on the track puts the
// thumb there, and dragging on shows the time it is at until it is let go.
// The seek keys and the mouse wheel over the video area and the slider move
// the played time by their steps, within the file.
TEST_F(DialogTest, SeekKeysAndTheWheelMoveThePlayedTime) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    // The seeks go by the share of the file's bytes: a picture that does not
    // change keeps them in step with the time.
    const std::string path = Recording(300, false, "smptebars");
    const double nSize = double(fs::file_size(path));
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    const int nTotal = KV_H264_GetFileTime(dialog.Handle());
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto played = [&] { return KV_H264_GetPlayedTime(dialog.Handle()); };
    auto wheel = [](QWidget* pWidget, int nDelta) {
        const QPointF at(pWidget->width() / 2.0, pWidget->height() / 2.0);
        QWheelEvent event(at, pWidget->mapToGlobal(at), QPoint(), QPoint(0, nDelta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pWidget, &event);
    };
    const struct {
        const char* pszWhat;
        std::function<void()> act;
        int nFrom; // -1: from the played time before
        int nBy;
    } steps[] = {
        {"Up", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); }, -1, 60},
        {"Up again", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); }, -1, 60},
        {"Shift+Right",
         [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier); }, -1,
         10},
        {"Down", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); }, -1, -60},
        // Pressed quickly one after the other, each goes on from the last.
        {"Shift+Right three times",
         [] {
             for (int n = 0; n < 3; ++n)
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
         },
         -1, 30},
        {"Shift+Left",
         [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ShiftModifier); }, -1,
         -10},
        {"wheel over the video", [&] { wheel(dialog.Video(), 2 * 120); }, -1, 20},
        // Half notches add up.
        {"wheel over the slider",
         [&] {
             wheel(dialog.Slider(), -60);
             wheel(dialog.Slider(), -60);
         },
         -1, -10},
        {"Home", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home); }, 0, 0},
    };
    ASSERT_TRUE(WaitFor([&] { return played() >= 1; }, kWaitMs));
    for (const auto& step : steps) {
        const int nBefore = played();
        const int nTarget = (step.nFrom < 0 ? nBefore : step.nFrom) + step.nBy;
        step.act();
        // The read position moves at once to the target's share of the
        // bytes, or to its key frame just before (and the reader reads on
        // from there, as far as its buffers take, which a still picture's
        // small frames make seconds).
        const double dAt = double(KV_H264_GetPlayPos(dialog.Handle())) * nTotal / double(nSize);
        EXPECT_GT(dAt, nTarget - 2) << step.pszWhat << " from " << nBefore;
        // The played time settles there, and the next step starts from it:
        // for a moment after a seek the library may still tell the time of
        // the picture before it.
        int nSettled = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                nSettled = std::abs(played() - nTarget) <= 1 ? nSettled + 1 : 0;
                return nSettled >= 10;
            },
            kWaitMs))
            << step.pszWhat << " from " << nBefore << " to " << nTarget << ": " << played();
    }
}

TEST_F(DialogTest, SliderJumpsToTheClickAndShowsTheTimeUnderThePointer) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(40, false))));
    CPlaySlider* pSlider = dialog.Slider();
    const int nTotal = KV_H264_GetFileTime(dialog.Handle());
    const int y = pSlider->height() / 2;
    auto near = [](int nSeconds, int nExpected) { return std::abs(nSeconds - nExpected) <= 2; };

    QTest::mouseMove(pSlider, QPoint(pSlider->width() / 4, y));
    ASSERT_TRUE(WaitFor([] { return QToolTip::isVisible(); }, kWaitMs)) << "no time shown";
    EXPECT_TRUE(QToolTip::text().startsWith(String(10) + ":")) << QToolTip::text().toStdString();
    EXPECT_PRED2(near, ClockSeconds(QToolTip::text()), nTotal / 4);

    QTest::mousePress(pSlider, Qt::LeftButton, Qt::NoModifier, QPoint(pSlider->width() * 3 / 4, y));
    EXPECT_NEAR(pSlider->value(), 750, 20);
    QTest::mouseMove(pSlider, QPoint(pSlider->width() / 2, y));
    EXPECT_NEAR(pSlider->value(), 500, 20);
    EXPECT_PRED2(near, ClockSeconds(Text(dialog, "1048")), nTotal / 2);
    // Held over timer ticks, the time shown stays the thumb's.
    QTest::qWait(1100);
    EXPECT_PRED2(near, ClockSeconds(Text(dialog, "1048")), nTotal / 2);
    QTest::mouseRelease(pSlider, Qt::LeftButton, Qt::NoModifier, QPoint(pSlider->width() / 2, y));
    EXPECT_TRUE(
        WaitFor([&] { return near(KV_H264_GetPlayedTime(dialog.Handle()), nTotal / 2); }, kWaitMs))
        << KV_H264_GetPlayedTime(dialog.Handle()) << " of " << nTotal;
}

// The items of the dialog's Recent recordings menu.
QStringList RecentItems(CKavviewDlg& dialog) {
    QStringList items;
    QTimer::singleShot(200, [&items] {
        if (auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            if (auto* pRecent = pMenu->findChild<QMenu*>(QStringLiteral("IDM_RECENT")))
                for (QAction* pAction : pRecent->actions())
                    items << pAction->text();
            pMenu->close();
        }
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5),
                                 dialog.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dialog.Video(), &rightClick);
    return items;
}

// A recording dropped on the dialog plays, also over one that plays; the
// next run lists them newest first and opens the file dialog in the last
// one's folder.
TEST_F(DialogTest, DroppedRecordingsPlayAndAreKeptForTheNextRun) {
    fs::create_directories(m_Dir.File("a"));
    fs::create_directories(m_Dir.File("b"));
    std::string paths[2];
    for (int n = 0; n < 2; ++n) {
        kavtest::RecordingSpec spec;
        spec.width = 176;
        spec.height = 144;
        spec.seconds = 20;
        spec.audio = false;
        spec.name = n == 0 ? "a/first.kav" : "b/second.kav";
        paths[n] = kavtest::MakeRecording(m_Dir, spec);
    }
    EXPECT_TRUE(RecentItems(Dialog(m_pDialog)).isEmpty());
    for (const std::string& path : paths) {
        CKavviewDlg& dialog = Dialog(m_pDialog);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&dialog, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &drop);
        ASSERT_TRUE(WaitFor(
            [&] {
                return dialog.Handle() != nullptr &&
                       dialog.windowTitle() == QString::fromStdString(path);
            },
            kWaitMs));
        EXPECT_TRUE(WaitFor([&] { return KV_H264_GetPlayedTime(dialog.Handle()) >= 1; }, kWaitMs));
    }
    // Text that is no file is not taken.
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_pDialog.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    Show(kavtest::BinDir() + "/kavview");
    EXPECT_EQ(RecentItems(Dialog(m_pDialog)),
              QStringList({QString::fromStdString(paths[1]), QString::fromStdString(paths[0])}));
    QString strFolder;
    WithModal<QFileDialog>([&] { Dialog(m_pDialog).OnButtonFile(); },
                           [&](QFileDialog& files) {
                               strFolder = files.directory().absolutePath();
                               return true;
                           });
    EXPECT_EQ(strFolder, QString::fromStdString(m_Dir.File("b")));
}

// A recorder's folder opens as a time line; a click on it plays that
// channel from there and on into the recordings after it, past a gap, and
// the played time is the recording's own date and time.
TEST_F(DialogTest, AFolderPlaysFromItsTimeLineAcrossRecordings) {
    constexpr int64_t kSecond = 1000000;
    constexpr int64_t kBase = 1798120800LL * kSecond; // 2026-12-24 14:00:00 UTC
    fs::create_directories(m_Dir.File("nvr"));
    std::string paths[3];
    const int starts[3] = {0, 3, 20}, lengths[3] = {3, 3, 2};
    for (int n = 0; n < 3; ++n) {
        kavtest::RecordingSpec spec;
        spec.width = 176;
        spec.height = 144;
        spec.seconds = lengths[n];
        spec.audio = false;
        spec.timeOffset = kBase + starts[n] * kSecond;
        spec.name = "nvr/" + std::string(1, char('a' + n)) + ".kav";
        paths[n] = kavtest::MakeRecording(m_Dir, spec);
    }
    CKavviewDlg& dialog = Dialog(m_pDialog);
    WithModal<QFileDialog>([&] { dialog.OnOpenFolder(); },
                           [&](QFileDialog& files) {
                               auto* pName = qobject_cast<QLineEdit*>(files.focusWidget());
                               if (!pName)
                                   return false;
                               pName->setText(QString::fromStdString(m_Dir.File("nvr")));
                               static_cast<QDialog&>(files).accept();
                               return true;
                           });
    CTimeLinePanel* pPanel = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (QWidget* pWidget : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<CTimeLinePanel*>(pWidget); p && p->isVisible())
                    pPanel = p;
            return pPanel && pPanel->windowTitle().startsWith(String(62));
        },
        kWaitMs));
    pPanel->ShowTime(kBase, 60 * kSecond);
    const int x = 56 + int(pPanel->Scale().XOf(kBase + kSecond));
    QTest::mouseClick(pPanel, Qt::LeftButton, Qt::NoModifier, QPoint(x, 30));
    ASSERT_TRUE(
        WaitFor([&] { return dialog.windowTitle() == QString::fromStdString(paths[0]); }, kWaitMs));
    EXPECT_TRUE(
        WaitFor([&] { return Text(dialog, "1048").contains("2026-12-24 14:00:0"); }, kWaitMs))
        << Text(dialog, "1048").toStdString();
    // On into the next recording, and past the gap into the one after it,
    // named once its pictures show, with the played time its own.
    for (int n = 1; n < 3; ++n) {
        QString strPlayed;
        EXPECT_TRUE(WaitFor(
            [&] {
                strPlayed = Text(dialog, "1048");
                return dialog.windowTitle() == QString::fromStdString(paths[n]);
            },
            10000))
            << n;
        EXPECT_TRUE(strPlayed.contains(n == 1 ? "2026-12-24 14:00:0" : "2026-12-24 14:00:2"))
            << n << " " << strPlayed.toStdString();
    }
    EXPECT_NE(dialog.Handle(), nullptr);
    EXPECT_TRUE(
        WaitFor([&] { return Text(dialog, "1048").contains("2026-12-24 14:00:2"); }, kWaitMs))
        << Text(dialog, "1048").toStdString();
    pPanel->close();
}

TEST_F(DialogTest, HandlersDoNothingWithoutAFile) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const QString strRate = Text(dialog, "1049");
    const QStringList messages = Messages([&] {
        dialog.OnButtonStop();
        dialog.OnButtonPause();
        dialog.OnButtonSlow();
        dialog.OnButtonQuick();
        dialog.OnButtonNextFrame();
        dialog.OnButtonPrevFrame();
        dialog.OnButtonSnap();
        dialog.OnTimer();
        dialog.OnReleasedCaptureSlider();
        dialog.OnFileEnd();
        QTest::qWait(100);
    });
    EXPECT_TRUE(messages.isEmpty());
    ExpectNoFileState(dialog);
    EXPECT_EQ(dialog.Rate(), 0);
    EXPECT_FALSE(dialog.Paused());
    EXPECT_EQ(Text(dialog, "1049"), strRate);
}

// The recording's stamps are its recorder's wall clock: the played time's
// tooltip tells when the picture on screen was recorded.
TEST_F(DialogTest, PlayedTimeTellsWhenItWasRecorded) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    kavtest::RecordingSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.seconds = 6;
    spec.audio = false;
    spec.timeOffset = int64_t(1798101495) * 1000000; // 2026-12-24 08:38:15 UTC
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(kavtest::MakeRecording(m_Dir, spec))));
    QLabel* pPlayed = dialog.findChild<QLabel*>(QStringLiteral("1048"));
    EXPECT_EQ(pPlayed->toolTip(), String(60) + " 2026-12-24 08:38:15");
    ASSERT_TRUE(WaitFor([&] { return ClockSeconds(pPlayed->text()) >= 2; }, kWaitMs));
    const int nPlayed = ClockSeconds(pPlayed->text());
    EXPECT_EQ(pPlayed->toolTip(),
              String(60) + " 2026-12-24 08:38:" + QString::number(15 + nPlayed));
}

TEST_F(DialogTest, RefusedFileTellsAndStaysWithoutAFile) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    // Nothing of the file before stays in the title or the texts.
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(10, false))));
    ASSERT_TRUE(WaitFor([&] { return !Text(dialog, "1048").endsWith("00:00:00"); }, kWaitMs));
    kavtest::WriteFile(m_Dir.File("noise.kav"), std::vector<uint8_t>(5000, 0x5a));
    bool bOpened = true;
    const QStringList messages = Messages(
        [&] { bOpened = dialog.OpenAndPlay(QString::fromStdString(m_Dir.File("noise.kav"))); });
    EXPECT_FALSE(bOpened);
    EXPECT_EQ(messages,
              QStringList({String(12) + "\n" + QString::fromStdString(m_Dir.File("noise.kav")) +
                           "\n" + String(40)}));
    ExpectNoFileState(dialog);
    EXPECT_EQ(dialog.windowTitle(), String(17));
    EXPECT_EQ(Text(dialog, "1047"), String(8));
    EXPECT_EQ(Text(dialog, "1048"), String(10));
    EXPECT_EQ(Text(dialog, "1049"), String(9));
    EXPECT_EQ(dialog.Slider()->value(), 0);
}

// Qt's own texts follow the language of the language file.
TEST_F(DialogTest, QtsOwnTextsFollowTheLanguage) {
    kavtest::WriteFile(m_Dir.File("noise.kav"), std::vector<uint8_t>(5000, 0x5a));
    const struct {
        int nLanguage;
        const char* pszOk;
        const char* pszLookIn;
    } cases[] = {{1, "确定", "查找范围："}, {2, "OK", "Look in:"}};
    for (const auto& c : cases) {
        const ProgramDir program(c.nLanguage);
        Show(program.Exe());
        CKavviewDlg& dialog = Dialog(m_pDialog);
        QStringList buttons;
        WithModal<QMessageBox>(
            [&] { dialog.OpenAndPlay(QString::fromStdString(m_Dir.File("noise.kav"))); },
            [&](QMessageBox& box) {
                for (QAbstractButton* pButton : box.buttons())
                    buttons << pButton->text();
                return true;
            });
        EXPECT_EQ(buttons, QStringList({QString::fromUtf8(c.pszOk)})) << c.nLanguage;
        QString strLookIn;
        WithModal<QFileDialog>([&] { dialog.OnButtonFile(); },
                               [&](QFileDialog& files) {
                                   if (auto* pLabel =
                                           files.findChild<QLabel*>(QStringLiteral("lookInLabel")))
                                       strLookIn = pLabel->text();
                                   return true;
                               });
        EXPECT_EQ(strLookIn, QString::fromUtf8(c.pszLookIn)) << c.nLanguage;
    }
}

// Chosen in Chinese, the file dialog has no English left: its labels,
// buttons and tips, its column heads and a recording's type and time.
TEST_F(DialogTest, FileDialogIsWhollyInTheChosenLanguage) {
    kavtest::WriteFile(m_Dir.File("x.kav"), std::vector<uint8_t>(5000, 0x5a));
    for (int nLanguage : {1, 2}) {
        const ProgramDir program(nLanguage);
        Show(program.Exe());
        QStringList texts;
        WithModal<QFileDialog>(
            [&] { Dialog(m_pDialog).OnButtonFile(); },
            [&](QFileDialog& files) {
                files.setDirectory(QString::fromStdString(m_Dir.Path()));
                auto* pView = files.findChild<QTreeView*>(QStringLiteral("treeView"));
                if (!pView)
                    return false;
                const QAbstractItemModel* pModel = pView->model();
                const QModelIndex root = pView->rootIndex();
                if (pModel->rowCount(root) != 1)
                    return false;
                texts << files.windowTitle();
                for (const QLabel* pLabel : files.findChildren<QLabel*>())
                    texts << pLabel->text();
                for (const QAbstractButton* pButton : files.findChildren<QAbstractButton*>())
                    texts << pButton->text() << pButton->toolTip();
                for (int nColumn = 0; nColumn < 4; ++nColumn)
                    texts << pModel->headerData(nColumn, Qt::Horizontal).toString();
                // Type and time of the recording (its name and size are no words).
                texts << pModel->index(0, 2, root).data().toString()
                      << pModel->index(0, 3, root).data().toString();
                return true;
            });
        ASSERT_GT(texts.size(), 10) << nLanguage;
        // Shortcut marks such as "(&O)" are no English either.
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        static const QRegularExpression mark(QStringLiteral("\\(&[A-Z]\\)|&"));
        const QString strAll = texts.join(QChar('|'));
        const bool bLatin = QString(strAll).remove(mark).contains(latin);
        EXPECT_EQ(bLatin, nLanguage == 2) << strAll.toStdString();
    }
}

// Whether the places and the detail view's columns of a shown file dialog
// have room for their whole texts; the detail view is switched on for it.
bool WholeTexts(QFileDialog& files, std::string* pWhy) {
    auto* pDetail = files.findChild<QToolButton*>(QStringLiteral("detailModeButton"));
    auto* pPlaces = files.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    auto* pView = files.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!pDetail || !pPlaces || !pView)
        return false;
    pDetail->click();
    if (!WaitFor(
            [&] { return pView->isVisible() && pView->model()->rowCount(pView->rootIndex()) > 0; },
            kWaitMs))
        return false;
    QTest::qWait(100);
    bool bWhole = pPlaces->viewport()->width() >= pPlaces->sizeHintForColumn(0);
    *pWhy = "places " + std::to_string(pPlaces->viewport()->width()) + " for " +
            std::to_string(pPlaces->sizeHintForColumn(0));
    const QHeaderView* pHeader = pView->header();
    for (int n = 1; n < 4; ++n) {
        const int nNeeded = std::max(static_cast<QAbstractItemView*>(pView)->sizeHintForColumn(n),
                                     pHeader->sectionSizeHint(n));
        *pWhy += ", column " + std::to_string(n) + " " + std::to_string(pHeader->sectionSize(n)) +
                 " for " + std::to_string(nNeeded);
        bWhole = bWhole && pHeader->sectionSize(n) >= nNeeded;
    }
    return bWhole;
}

// The Open and the Export dialogs show their places and columns whole, in
// either language.
TEST_F(DialogTest, FileDialogsShowWholeTexts) {
    for (int nLanguage : {1, 2}) {
        const ProgramDir program(nLanguage);
        Show(program.Exe());
        CKavviewDlg& dialog = Dialog(m_pDialog);
        ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(20, false))));
        // A file for each dialog's view to show.
        kavtest::WriteFile(m_Dir.File("earlier.mp4"), std::vector<uint8_t>(100, 0));
        std::string why;
        int nWhole = 0;
        WithModal<CExportDlg>([&] { dialog.OnExport(); },
                              [&](CExportDlg& save) {
                                  nWhole += WholeTexts(save, &why);
                                  return true;
                              });
        EXPECT_EQ(nWhole, 1) << "export, language " << nLanguage << ": " << why;
        nWhole = 0;
        WithModal<QFileDialog>([&] { dialog.OnButtonFile(); },
                               [&](QFileDialog& files) {
                                   nWhole += WholeTexts(files, &why);
                                   return true;
                               });
        EXPECT_EQ(nWhole, 1) << "open, language " << nLanguage << ": " << why;
    }
}

TEST_F(DialogTest, ClosingWhilePlayingStopsFirst) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(2))));
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    ExpectNoFileState(dialog);
}

TEST_F(DialogTest, SnapSaysOnceThePictureIsSavedAndNamesIt) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const QString strFolder = CKavviewDlg::SnapshotFolder();
    ASSERT_TRUE(strFolder.startsWith(QString::fromLocal8Bit(std::getenv("HOME"))));
    ASSERT_TRUE(strFolder.endsWith(QStringLiteral("/BMPrecord/")));
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(3))));
    QTest::qWait(300);
    for (int nShot = 0; nShot < 2; ++nShot) {
        QStringList messages;
        QString strFile;
        qint64 nSizeShown = -1;
        // The message waits for the picture: the Snap handler returns first.
        bool bShown = false;
        WithModal<QMessageBox>(
            [&] {
                QTest::mouseClick(Button(dialog, "1052"), Qt::LeftButton);
                EXPECT_TRUE(messages.isEmpty());
                bShown = WaitFor([&] { return !messages.isEmpty(); }, kWaitMs);
            },
            [&](QMessageBox& box) {
                messages << box.text();
                strFile = box.text().section(QChar(' '), -1);
                nSizeShown = QFileInfo(strFile).size();
                return true;
            });
        ASSERT_TRUE(bShown) << nShot;
        EXPECT_EQ(messages, QStringList({String(13) + " " + String(15) + " " + strFile}));
        EXPECT_TRUE(strFile.startsWith(strFolder)) << strFile.toStdString();
        EXPECT_TRUE(strFile.endsWith(QStringLiteral(".bmp"))) << strFile.toStdString();
        // Complete when named: a 176 x 144 picture of 24-bit rows.
        EXPECT_EQ(nSizeShown, 54 + 176 * 3 * 144) << strFile.toStdString();
    }
}

// In place of the snapshot folder, a file or a link to nothing: Snap says
// so in the dialog's language and looks for no picture.
TEST_F(DialogTest, SnapTellsWhenItsFolderCannotBeMadeAndWaitsForNothing) {
    const fs::path folder = CKavviewDlg::SnapshotFolder().toStdString();
    const fs::path place = folder.parent_path();
    const std::function<void()> blockers[] = {
        [&] { std::ofstream(place) << "a file, not a folder"; },
        [&] { fs::create_symlink(m_Dir.File("nowhere"), place); },
    };
    for (int nLanguage : {1, 2}) {
        const ProgramDir program(nLanguage);
        Show(program.Exe());
        CKavviewDlg& dialog = Dialog(m_pDialog);
        ASSERT_FALSE(String(35).isEmpty());
        ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(3))));
        for (const auto& block : blockers) {
            fs::remove_all(place);
            fs::create_directories(place.parent_path());
            block();
            const QStringList messages =
                Messages([&] { QTest::mouseClick(Button(dialog, "1052"), Qt::LeftButton); });
            EXPECT_EQ(messages, QStringList({String(14) + " " + String(35) + " " +
                                             CKavviewDlg::SnapshotFolder()}))
                << nLanguage;
            EXPECT_FALSE(dialog.SnapshotAwaited()) << nLanguage;
            EXPECT_FALSE(fs::is_directory(place)) << nLanguage;
        }
    }
    fs::remove_all(place);
}

// A file that cannot be opened: the message says why, in the dialog's
// language, from the library's reason.
TEST_F(DialogTest, CannotOpenSaysWhyInTheDialogsLanguage) {
    kavtest::WriteFile(m_Dir.File("short.kav"), std::vector<uint8_t>(100, 0));
    kavtest::WriteFile(m_Dir.File("noise.kav"), std::vector<uint8_t>(5000, 0x5a));
    fs::create_directory(m_Dir.File("folder.kav"));
    const struct {
        std::string path;
        int nReason;
    } cases[] = {
        {m_Dir.File("missing.kav"), 36}, {m_Dir.File("folder.kav"), 38}, {"/dev/null", 39},
        {m_Dir.File("noise.kav"), 40},   {m_Dir.File("short.kav"), 42},
    };
    for (int nLanguage : {1, 2}) {
        const ProgramDir program(nLanguage);
        Show(program.Exe());
        CKavviewDlg& dialog = Dialog(m_pDialog);
        for (const auto& c : cases) {
            ASSERT_FALSE(String(c.nReason).isEmpty()) << c.nReason;
            const QStringList messages =
                Messages([&] { dialog.OpenAndPlay(QString::fromStdString(c.path)); });
            EXPECT_EQ(messages, QStringList({String(12) + "\n" + QString::fromStdString(c.path) +
                                             "\n" + String(c.nReason)}))
                << nLanguage << " " << c.path;
        }
    }
}

TEST_F(DialogTest, SwitchWritesTheUsersChoiceAndSaysWhenItApplies) {
    // Installed, the shipped file may not be written by users.
    const ProgramDir program(2);
    fs::permissions(program.Config(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string shipped = ReadText(program.Config());
    const std::string userFile = UserConfigDir() + "/kavview/sysopn";
    Show(program.Exe());
    EXPECT_EQ(Text(Dialog(m_pDialog), "1041"), QStringLiteral("Open"));
    QStringList messages =
        Messages([&] { QTest::mouseClick(Button(Dialog(m_pDialog), "1006"), Qt::LeftButton); });
    EXPECT_EQ(messages, QStringList({QStringLiteral(
                            "The other language is used from the next start of the player.")}));
    // The captions change at the next start, not now.
    EXPECT_EQ(Text(Dialog(m_pDialog), "1041"), QStringLiteral("Open"));
    EXPECT_EQ(ReadText(program.Config()), shipped);
    EXPECT_NE(ReadText(userFile).find("defaultLanguage=1"), std::string::npos);
    // Pressed again, the language in use stays, and the message says so.
    messages =
        Messages([&] { QTest::mouseClick(Button(Dialog(m_pDialog), "1006"), Qt::LeftButton); });
    EXPECT_EQ(messages,
              QStringList({QStringLiteral("Switched back: the language stays as it is.")}));
    EXPECT_NE(ReadText(userFile).find("defaultLanguage=2"), std::string::npos);
    messages =
        Messages([&] { QTest::mouseClick(Button(Dialog(m_pDialog), "1006"), Qt::LeftButton); });
    EXPECT_NE(ReadText(userFile).find("defaultLanguage=1"), std::string::npos);

    // The next start is Chinese, and so is the message of the next switch.
    Show(program.Exe());
    EXPECT_EQ(Text(Dialog(m_pDialog), "1041"), QStringLiteral("打开"));
    messages =
        Messages([&] { QTest::mouseClick(Button(Dialog(m_pDialog), "1006"), Qt::LeftButton); });
    EXPECT_EQ(messages, QStringList({QStringLiteral("下次启动播放器时将使用另一种语言。")}));
    Show(program.Exe());
    EXPECT_EQ(Text(Dialog(m_pDialog), "1041"), QStringLiteral("Open"));

    // With no place for the user's file the message names it, in English here.
    fs::remove_all(UserConfigDir() + "/kavview");
    std::ofstream(UserConfigDir() + "/kavview") << "a file, not a folder";
    messages =
        Messages([&] { QTest::mouseClick(Button(Dialog(m_pDialog), "1006"), Qt::LeftButton); });
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("The language cannot be switched")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(userFile)))
        << messages[0].toStdString();
    EXPECT_EQ(ReadText(program.Config()), shipped);
}

TEST_F(DialogTest, EntryWithoutACodeKeepsTheTemplateAndStillWorks) {
    const ProgramDir program(0);
    Show(program.Exe());
    CKavviewDlg& dialog = Dialog(m_pDialog);
    EXPECT_EQ(Text(dialog, "1041"), QStringLiteral("+File"));
    // The template's sample times are no times: its labels stand alone.
    EXPECT_EQ(Text(dialog, "1047"), QStringLiteral("all time"));
    EXPECT_EQ(Text(dialog, "1048"), QStringLiteral("current time"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Simple player"));
    EXPECT_EQ(dialog.Slider()->maximum(), kSliderMax);
    ExpectNoFileState(dialog);
}

// Without its language file the dialog shows the template's captions, with
// labels free of sample times, and the program's own messages in the
// configured language.
TEST_F(DialogTest, NoLanguageFileGivesOwnTextsInTheConfiguredLanguage) {
    kavtest::WriteFile(m_Dir.File("noise.kav"), std::vector<uint8_t>(5000, 0x5a));
    const struct {
        int nLanguage;
        const char* pszCannotOpen;
        const char* pszAboutItem;
        const char* pszFilter;
    } cases[] = {
        {1, "无法打开该文件。\n%1\n这不是录像文件：开头部分没有视频。", "关于简易播放器...",
         "录像文件 (*.kav);;所有文件 (*)"},
        {2,
         "The file cannot be opened.\n%1\nIt is not a recording: no video where a recording "
         "begins.",
         "About Simple Player...", "Recordings (*.kav);;All files (*)"},
    };
    for (const auto& c : cases) {
        const ProgramDir program(c.nLanguage);
        program.RemoveLanguages();
        Show(program.Exe());
        CKavviewDlg& dialog = Dialog(m_pDialog);
        EXPECT_EQ(Text(dialog, "1041"), QStringLiteral("+File"));
        EXPECT_EQ(Text(dialog, "1047"), QStringLiteral("all time"));
        const QStringList messages =
            Messages([&] { dialog.OpenAndPlay(QString::fromStdString(m_Dir.File("noise.kav"))); });
        EXPECT_EQ(messages,
                  QStringList({QString::fromUtf8(c.pszCannotOpen)
                                   .arg(QString::fromStdString(m_Dir.File("noise.kav")))}));
        EXPECT_EQ(dialog.findChild<QAction*>(QStringLiteral("IDM_ABOUTBOX"))->text(),
                  QString::fromUtf8(c.pszAboutItem));
        QString strFilter;
        WithModal<QFileDialog>([&] { dialog.OnButtonFile(); },
                               [&](QFileDialog& files) {
                                   strFilter = files.nameFilters().join(QStringLiteral(";;"));
                                   return true;
                               });
        EXPECT_EQ(strFilter, QString::fromUtf8(c.pszFilter));
    }
}

TEST_F(DialogTest, PlaysTheRecordingIntoTheVideoAreaAndFullScreen) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    CVideoStatic* pVideo = dialog.Video();
    const WId nWindow = pVideo->winId();
    const QRect rcInDialog = pVideo->geometry();
    // The pattern in the window inside the area that the library draws into.
    auto showsPicture = [&] {
        const QImage image = Grab(nWindow);
        return ShowsTestPattern(image, pVideo->PictureRect());
    };
    EXPECT_FALSE(showsPicture());
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(8, false))));
    EXPECT_TRUE(WaitFor([&] { return showsPicture(); }, kWaitMs)) << "no picture";

    QTest::mouseDClick(pVideo, Qt::LeftButton);
    EXPECT_TRUE(pVideo->IsFullScreen());
    EXPECT_TRUE(pVideo->isWindow());
    EXPECT_EQ(pVideo->winId(), nWindow);
    EXPECT_TRUE(WaitFor([&] { return pVideo->width() > rcInDialog.width(); }, kWaitMs));
    EXPECT_TRUE(WaitFor([&] { return showsPicture(); }, kWaitMs)) << "no full-screen picture";
    EXPECT_NE(dialog.Handle(), nullptr);

    QTest::mouseDClick(pVideo, Qt::LeftButton);
    EXPECT_FALSE(pVideo->IsFullScreen());
    EXPECT_EQ(pVideo->parentWidget(), &dialog);
    EXPECT_EQ(pVideo->winId(), nWindow);
    EXPECT_EQ(pVideo->geometry(), rcInDialog);
    EXPECT_NE(dialog.Handle(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return showsPicture(); }, kWaitMs)) << "no picture back home";

    // Esc on the full-screen window also brings it back.
    QTest::mouseDClick(pVideo, Qt::LeftButton);
    ASSERT_TRUE(pVideo->IsFullScreen());
    QTest::keyClick(pVideo->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(pVideo->IsFullScreen());
    EXPECT_EQ(pVideo->parentWidget(), &dialog);
    EXPECT_EQ(pVideo->winId(), nWindow);
}

// The pictures below the snapshot folder.
QStringList Snapshots() {
    QStringList files;
    const fs::path folder = CKavviewDlg::SnapshotFolder().toStdString();
    if (fs::is_directory(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".bmp")
                files << QString::fromStdString(entry.path().string());
    return files;
}

// Paused (by Space), Snap saves the picture on screen at once and says so,
// naming the file; Return afterwards presses no Snap again.
TEST_F(DialogTest, SnapWhilePausedSaysSoAndReturnTakesNoOther) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(Recording(4, false))));
    const WId nWindow = dialog.Video()->winId();
    ASSERT_TRUE(WaitFor(
        [&] { return ShowsTestPattern(Grab(nWindow), dialog.Video()->PictureRect()); }, kWaitMs));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(dialog.Paused());
    const QStringList before = Snapshots();
    QStringList messages;
    WithModal<QMessageBox>(
        [&] {
            QTest::mouseClick(Button(dialog, "1052"), Qt::LeftButton);
            WaitFor([&] { return !messages.isEmpty(); }, kWaitMs);
        },
        [&](QMessageBox& box) {
            messages << box.text();
            return true;
        });
    ASSERT_EQ(messages.size(), 1);
    const QString strFile = messages[0].section(QChar(' '), -1);
    EXPECT_EQ(messages[0], String(13) + " " + String(15) + " " + strFile);
    EXPECT_EQ(QFileInfo(strFile).size(), 54 + 176 * 3 * 144) << strFile.toStdString();
    ASSERT_EQ(Snapshots().size(), before.size() + 1);

    // The keys go where they went before the click.
    const QStringList after = Messages([&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::qWait(500);
    });
    EXPECT_TRUE(after.isEmpty()) << after.join(QChar('|')).toStdString();
    EXPECT_EQ(Snapshots().size(), before.size() + 1);
    EXPECT_TRUE(dialog.Paused());
}

TEST_F(DialogTest, ProgramPlaysTheNamedFileAndWritesAScreenshot) {
    // In a sanitizer build the program's leak check would see Mesa's software
    // driver, unloaded at exit, as leaks; the dialog's own memory is checked
    // in this process, where the driver stays loaded.
    const std::string kavview = "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 " +
                                kavtest::ShellQuote(kavtest::BinDir() + "/kavview");
    const std::string shot = m_Dir.File("shot.png");
    const std::string recording = Recording(4, false);
    // The screenshot is what the screen shows: nothing of the test's own
    // dialog may cover the program's.
    m_pDialog->hide();
    std::string output;
    ASSERT_EQ(kavtest::RunCommand(kavview + " --screenshot " + kavtest::ShellQuote(shot) +
                                      " --after 2 " + kavtest::ShellQuote(recording) + " 2>&1",
                                  &output),
              0)
        << output;
    EXPECT_NE(output.find(shot), std::string::npos) << output;
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    // The dialog with the picture in its video area above the controls.
    EXPECT_EQ(image.size(), m_pDialog->size());
    // The picture keeps its shape inside the area.
    const QRect rcArea = m_pDialog->Video()->geometry();
    EXPECT_TRUE(ShowsTestPattern(
        image, LetterboxRect(rcArea.size(), QSize(176, 144)).translated(rcArea.topLeft())));

    for (const char* pszArguments : {"--after soon x.kav", "a.kav b.kav"})
        EXPECT_NE(kavtest::RunCommand(kavview + " " + pszArguments + " 2>/dev/null"), 0)
            << pszArguments;
}

// Picks the container and the range in the export's save dialog and types
// the name, as a user would.
bool ChooseExport(CExportDlg& save, int nContainer, bool bFromSlider, const std::string& name) {
    auto* pTypes = save.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* pName = save.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* pChoice = save.findChild<QRadioButton*>(bFromSlider ? QStringLiteral("fromSlider")
                                                              : QStringLiteral("whole"));
    if (!pTypes || !pName || !pChoice)
        return false;
    pTypes->setCurrentIndex(nContainer);
    emit pTypes->activated(nContainer);
    emit pTypes->textActivated(pTypes->currentText());
    pChoice->setChecked(true);
    pName->setText(QString::fromStdString(name));
    static_cast<QDialog&>(save).accept();
    return true;
}

int ProbeFrames(const std::string& path) {
    std::string out;
    EXPECT_EQ(kavtest::RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 " +
                                      kavtest::ShellQuote(path),
                                  &out),
              0);
    return std::atoi(out.c_str());
}

TEST_F(DialogTest, ExportSavesFromTheSliderToTheEndWhilePlaybackGoesOn) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const std::string path = Recording(6);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    ASSERT_EQ(KV_H264_GetFileTime(dialog.Handle()), 5);
    const QStringList strings = LanguageTexts(m_pLanguage->Strings(), m_pLanguage->StringCount());
    const std::string out = m_Dir.File("clip");
    const int nDialogs = WithModal<CExportDlg>(
        [&] {
            // Three fifths of five seconds.
            dialog.Slider()->setValue(600);
            dialog.OnExport();
        },
        [&](CExportDlg& save) {
            EXPECT_EQ(save.windowTitle(), ExportText(strings, kExportTitle));
            EXPECT_EQ(save.nameFilters().join(QStringLiteral(";;")),
                      FileDialogFilter(ExportText(strings, kExportFilter)));
            EXPECT_EQ(save.nameFilters().size(), 3);
            // The recording's folder and name are offered.
            EXPECT_EQ(save.directory().absolutePath(), QString::fromStdString(m_Dir.Path()));
            EXPECT_EQ(save.selectedFiles().value(0),
                      QString::fromStdString(m_Dir.File("recording.mp4")));
            auto* pFrom = save.findChild<QRadioButton*>(QStringLiteral("fromSlider"));
            EXPECT_TRUE(pFrom && pFrom->text().contains(QStringLiteral("00:00:03")));
            return ChooseExport(save, 1, true, out);
        });
    ASSERT_EQ(nDialogs, 1);
    QStringList texts;
    WithModal<QMessageBox>([&] { WaitFor([&] { return !texts.isEmpty(); }, 20000); },
                           [&](QMessageBox& box) {
                               texts << box.text();
                               return true;
                           });
    // A key frame a second: the export starts at 3 s and holds 75 of the 150 frames.
    EXPECT_EQ(texts,
              QStringList(QStringLiteral("%1 %2.mkv\n%3 00:00:03.000")
                              .arg(ExportText(strings, kExportSaved), QString::fromStdString(out),
                                   ExportText(strings, kExportStart))));
    EXPECT_EQ(ProbeFrames(out + ".mkv"), 75);
    ExpectPlayingState(dialog);
}

TEST_F(DialogTest, CancelledExportLeavesNoFileAndPlaybackGoesOn) {
    CKavviewDlg& dialog = Dialog(m_pDialog);
    const std::string path = m_Dir.File("long.kav");
    kavtest::RepeatRecording(Recording(2, false), path, 100000000);
    ASSERT_TRUE(dialog.OpenAndPlay(QString::fromStdString(path)));
    const std::string out = m_Dir.File("cancelled.mp4");
    WithModal<CExportDlg>([&] { dialog.OnExport(); },
                          [&](CExportDlg& save) { return ChooseExport(save, 0, false, out); });
    auto* pJob = dialog.findChild<CExportJob*>();
    ASSERT_NE(pJob, nullptr);
    EXPECT_TRUE(pJob->isVisible());
    EXPECT_FALSE(pJob->isModal());
    // The player's own controls go on working while the export runs.
    EXPECT_TRUE(Button(dialog, "1043")->isEnabled());
    QPointer<CExportJob> job(pJob);
    const QStringList messages = Messages([&] {
        auto* pCancel = pJob->findChild<QPushButton*>();
        ASSERT_NE(pCancel, nullptr);
        QTest::mouseClick(pCancel, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return job.isNull(); }, 20000));
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QChar('|')).toStdString();
    for (const auto& entry : fs::directory_iterator(m_Dir.Path()))
        EXPECT_EQ(entry.path().extension(), ".kav") << entry.path();
    ExpectPlayingState(dialog);
    const int nPlayed = KV_H264_GetPlayedTime(dialog.Handle());
    EXPECT_TRUE(WaitFor([&] { return KV_H264_GetPlayedTime(dialog.Handle()) > nPlayed; }, kWaitMs));
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Pictures and settings go to a home of the test's own.
    kavtest::TempDir home;
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.File(".config").c_str(), 1);
    unsetenv("XDG_PICTURES_DIR");
    fs::create_directories(home.File("runtime"));
    fs::permissions(home.File("runtime"), fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", home.File("runtime").c_str(), 1);
    // No session bus: Qt would otherwise look for one (for accessibility and
    // the desktop theme), which the test does not need.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Wall-clock times are shown in the local zone: UTC here.
    setenv("TZ", "UTC", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    kavtest::Xvfb xvfb;
    if (!xvfb.Running()) {
        std::fprintf(stderr, "kavview_dialog_test: Xvfb did not start\n");
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
