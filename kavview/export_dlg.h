#pragma once

#include "media_export.h"

#include <QFileDialog>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <thread>

class QRadioButton;

// Language strings of the export, with the texts they stand for where an
// older language file lacks them.
enum ExportString {
    kExportItem = 24,  // the context menu item
    kExportTitle,      // title of the save dialog
    kExportWhole,      // the whole recording
    kExportFromSlider, // from the slider's position (%1) to the end
    kExportFilter,     // the three containers, in the open dialog's filter form
    kExportProgress,   // text of the progress dialog
    kExportCancel,     // its cancel button
    kExportSaved,      // message: the export is saved in
    kExportStart,      // message: it starts at the key frame at
    kExportDamaged,    // message: damaged chunks skipped
    kExportFailed,     // message: the export failed
};
QString ExportText(const QStringList& strings, ExportString n);

// The save dialog of the export: a name and one of the three containers, and
// whether to export the whole recording or from the slider's position to the
// end. It asks before it replaces a file.
class CExportDlg : public QFileDialog {
    Q_OBJECT
public:
    // It offers the recording's name and folder; nFromSeconds is the
    // slider's position in the recording.
    CExportDlg(const QStringList& strings, const QString& strRecording, uint32_t nFromSeconds,
               QWidget* pParent);

    // The chosen output, with the chosen container's ending when its own is
    // none of the three.
    QString Output() const;
    bool FromSlider() const;
    // True when the dialog itself asked before the output would replace a
    // file: the output is the name it confirmed.
    bool AskedToReplace() const { return Output() == selectedFiles().value(0); }

private:
    QRadioButton* m_pWhole;
    QRadioButton* m_pFromSlider;
};

// One export on a thread of its own, shown in a progress dialog that does not
// block the player: playback goes on, Cancel ends the export and leaves no
// file. When it ends, a message says where the export is or why it failed.
class CExportJob : public QProgressDialog {
    Q_OBJECT
public:
    CExportJob(const QStringList& strings, const SExportRequest& request, QWidget* pParent);
    // Cancels an export that still runs and waits for it.
    ~CExportJob() override;

    bool Running() const { return m_Thread.joinable(); }

signals:
    void Ended();

private:
    void Poll();

    QStringList m_Strings;
    SExportRequest m_Request;
    SExportReport m_Report;
    bool m_bOk = false;
    std::atomic<int> m_nPermille{0};
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bDone{false};
    std::thread m_Thread;
    QTimer m_Poll;
};
