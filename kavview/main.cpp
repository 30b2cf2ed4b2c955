// kavview [--screenshot FILE.png [--after SECONDS]] [RECORDING]: the player
// dialog, playing RECORDING at start when one is named.
#include "dialog_support.h"
#include "kavview_dlg.h"
#include "language.h"
#include "program_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// The dialog as the screen shows it, the pictures in the video area included.
bool WriteScreenshot(CKavviewDlg& dialog, const QString& strFile) {
    QScreen* pScreen = dialog.screen();
    if (!pScreen)
        return false;
    return pScreen->grabWindow(dialog.winId()).save(strFile, "PNG");
}

// Whether Qt's own -platform option is on the command line.
bool PlatformChosen(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Whether an X server answers on the display the environment names.
bool XDisplayAnswers() {
    xcb_connection_t* pConnection = xcb_connect(nullptr, nullptr);
    const bool bAnswers = xcb_connection_has_error(pConnection) == 0;
    xcb_disconnect(pConnection);
    return bAnswers;
}

QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationVersion(QLatin1String(kProgramVersion));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays recordings."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Write a PNG picture of the dialog, then quit (with status 1 when the "
                       "recording could not be played)."),
        QStringLiteral("FILE"));
    const QCommandLineOption after(QStringLiteral("after"),
                                   QStringLiteral("Seconds before the screenshot (default 3)."),
                                   QStringLiteral("SECONDS"), QStringLiteral("3"));
    parser.addOption(screenshot);
    parser.addOption(after);
    parser.addPositionalArgument(QStringLiteral("recording"), QStringLiteral("A file to play."),
                                 QStringLiteral("[RECORDING]"));

    // Help and version need no display.
    parser.parse(Arguments(argc, argv));
    if (parser.isSet(help) || parser.isSet(version)) {
        QCoreApplication app(argc, argv);
        parser.process(app);
        return 0;
    }

    // The library draws into X windows only (under Wayland a window id is no
    // X window): Qt runs on X11 unless the user chose otherwise.
    if (!PlatformChosen(argc, argv)) {
        if (!XDisplayAnswers()) {
            std::fprintf(stderr, "kavview: no X display\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kavview/kavview.png")));
    // Message boxes and the file dialog too.
    QApplication::setFont(DialogFont());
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
    bool bRefused = false;
    if (!parser.positionalArguments().isEmpty()) {
        const QString strFile = parser.positionalArguments().first();
        QTimer::singleShot(
            0, &dialog, [&dialog, &bRefused, strFile] { bRefused = !dialog.OpenAndPlay(strFile); });
    }
    bool bShotWritten = true;
    if (parser.isSet(screenshot)) {
        const QString strFile = parser.value(screenshot);
        QTimer::singleShot(static_cast<int>(dAfter * 1000), &dialog,
                           [&dialog, &bShotWritten, strFile] {
                               bShotWritten = WriteScreenshot(dialog, strFile);
                               if (bShotWritten)
                                   std::printf("kavview: screenshot of the dialog in %s\n",
                                               QFile::encodeName(strFile).constData());
                               else
                                   std::fprintf(stderr, "kavview: cannot write the screenshot %s\n",
                                                QFile::encodeName(strFile).constData());
                               // Ends every event loop, a message box's included, so that a box
                               // waiting for its OK cannot hold the program.
                               QCoreApplication::exit();
                           });
    }
    // The dialog runs without modality: a modal dialog would keep input from
    // the video area while it is a window of its own on the full screen.
    QObject::connect(&dialog, &QDialog::finished, &app, &QCoreApplication::quit);
    dialog.show();
    app.exec();
    // A screenshot stands for the recording playing: say when it did not.
    if (parser.isSet(screenshot) && bRefused) {
        std::fprintf(stderr, "kavview: cannot play %s\n",
                     QFile::encodeName(parser.positionalArguments().first()).constData());
        return 1;
    }
    return bShotWritten ? 0 : 1;
}
