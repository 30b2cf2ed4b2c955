// kavview [--screenshot FILE.png [--after SECONDS]] [RECORDING]: the player
// dialog, playing RECORDING at start when one is named.
#include "kav_version.h"
#include "kavview_dlg.h"
#include "language.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// The dialog as the screen shows it, the pictures in the video area included.
bool WriteScreenshot(CKavviewDlg& dialog, const QString& strFile) {
    QScreen* pScreen = dialog.screen();
    if (!pScreen)
        return false;
    return pScreen->grabWindow(dialog.winId()).save(strFile, "PNG");
}

} // namespace

int main(int argc, char* argv[]) {
    // Answered before Qt starts, so that it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kavview %s\n", KAV_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kavview/kavview.png")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays recordings."));
    parser.addHelpOption();
    parser.addOption(
        QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the version.")));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Write a PNG picture of the dialog, then quit."), QStringLiteral("FILE"));
    const QCommandLineOption after(QStringLiteral("after"),
                                   QStringLiteral("Seconds before the screenshot (default 3)."),
                                   QStringLiteral("SECONDS"), QStringLiteral("3"));
    parser.addOption(screenshot);
    parser.addOption(after);
    parser.addPositionalArgument(QStringLiteral("recording"), QStringLiteral("A file to play."),
                                 QStringLiteral("[RECORDING]"));
    parser.process(app);
    bool bSeconds = false;
    const double dAfter = parser.value(after).toDouble(&bSeconds);
    if (!bSeconds || dAfter < 0 || dAfter > 3600) {
        std::fprintf(stderr, "kavview: --after takes a number of seconds from 0 to 3600\n");
        return 2;
    }
    if (parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "kavview: name at most one recording\n");
        return 2;
    }

    CLanguage language;
    CKavviewDlg dialog(language);
    if (!parser.positionalArguments().isEmpty()) {
        const QString strFile = parser.positionalArguments().first();
        QTimer::singleShot(0, &dialog, [&dialog, strFile] { dialog.OpenAndPlay(strFile); });
    }
    int nResult = 0;
    if (parser.isSet(screenshot)) {
        const QString strFile = parser.value(screenshot);
        QTimer::singleShot(static_cast<int>(dAfter * 1000), &dialog, [&dialog, &nResult, strFile] {
            if (WriteScreenshot(dialog, strFile)) {
                std::printf("kavview: screenshot of the dialog in %s\n",
                            QFile::encodeName(strFile).constData());
            } else {
                std::fprintf(stderr, "kavview: cannot write the screenshot %s\n",
                             QFile::encodeName(strFile).constData());
                nResult = 1;
            }
            dialog.reject();
        });
    }
    dialog.exec();
    return nResult;
}
