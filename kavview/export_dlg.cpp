#include "export_dlg.h"

#include "clock_time.h"
#include "dialog_support.h"
#include "file_dialog_look.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kFallback[] = {
    "&Export...",
    "Export",
    "The whole recording",
    "From the slider's position (%1) to the end",
    "MP4 (*.mp4)|*.mp4|Matroska (*.mkv)|*.mkv|QuickTime (*.mov)|*.mov||",
    "Exporting...",
    "Cancel",
    "The export is saved in",
    "It starts at the key frame at",
    "Damaged chunks skipped:",
    "The export failed:",
};
constexpr const char* kEndings[] = {".mp4", ".mkv", ".mov"};

QString Clock(uint32_t nSeconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(nSeconds / 3600, 2, 10, QChar('0'))
        .arg(nSeconds / 60 % 60, 2, 10, QChar('0'))
        .arg(nSeconds % 60, 2, 10, QChar('0'));
}

} // namespace

QString ExportText(const QStringList& strings, ExportString n) {
    // A language file from before the export has fewer strings.
    return n < strings.size() && !strings[n].isEmpty()
               ? strings[n]
               : QString::fromUtf8(kFallback[n - kExportItem]);
}

CExportDlg::CExportDlg(const QStringList& strings, const QString& strRecording,
                       uint32_t nFromSeconds, QWidget* pParent)
    : QFileDialog(pParent) {
    setWindowTitle(ExportText(strings, kExportTitle));
    // Qt's own dialog, which has room for the choice below the names.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilter(FileDialogFilter(ExportText(strings, kExportFilter)));
    setDefaultSuffix(QStringLiteral("mp4"));
    const QFileInfo recording(strRecording);
    setDirectory(recording.absolutePath());
    selectFile(recording.completeBaseName() + QStringLiteral(".mp4"));
    connect(this, &QFileDialog::filterSelected, this, [this](const QString&) {
        const int n = static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
        setDefaultSuffix(QString::fromLatin1(kEndings[n < 0 ? 0 : n] + 1));
    });

    auto* pChoice = new QGroupBox(this);
    auto* pColumn = new QVBoxLayout(pChoice);
    m_pWhole = new QRadioButton(ExportText(strings, kExportWhole), pChoice);
    m_pWhole->setObjectName(QStringLiteral("whole"));
    m_pFromSlider =
        new QRadioButton(ExportText(strings, kExportFromSlider).arg(Clock(nFromSeconds)), pChoice);
    m_pFromSlider->setObjectName(QStringLiteral("fromSlider"));
    m_pWhole->setChecked(true);
    pColumn->addWidget(m_pWhole);
    pColumn->addWidget(m_pFromSlider);
    if (auto* pGrid = qobject_cast<QGridLayout*>(layout()))
        pGrid->addWidget(pChoice, pGrid->rowCount(), 0, 1, -1);
    PrepareFileDialog(this);
}

QString CExportDlg::Output() const {
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return QString();
    QString strPath = files.first();
    if (!ExportContainer(QFile::encodeName(strPath).toStdString())) {
        const int n = static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
        strPath += QString::fromLatin1(kEndings[n < 0 ? 0 : n]);
    }
    return strPath;
}

bool CExportDlg::FromSlider() const {
    return m_pFromSlider->isChecked();
}

CExportJob::CExportJob(const QStringList& strings, const SExportRequest& request, QWidget* pParent)
    : QProgressDialog(ExportText(strings, kExportProgress), ExportText(strings, kExportCancel), 0,
                      1000, pParent),
      m_Strings(strings), m_Request(request) {
    setWindowTitle(ExportText(strings, kExportTitle));
    setWindowModality(Qt::NonModal);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    connect(this, &QProgressDialog::canceled, this, [this] { m_bCancel = true; });
    connect(&m_Poll, &QTimer::timeout, this, &CExportJob::Poll);
    m_Poll.start(100);
    m_Thread = std::thread([this] {
        m_bOk = ExportRecording(
            m_Request,
            [this](double dShare) {
                m_nPermille = static_cast<int>(dShare * 1000);
                return !m_bCancel;
            },
            &m_Report);
        m_bDone = true;
    });
}

CExportJob::~CExportJob() {
    m_bCancel = true;
    if (m_Thread.joinable())
        m_Thread.join();
}

void CExportJob::Poll() {
    setValue(m_nPermille);
    if (!m_bDone)
        return;
    m_Poll.stop();
    m_Thread.join();
    hide();
    QString strText;
    if (m_bOk) {
        strText = QStringLiteral("%1 %2").arg(ExportText(m_Strings, kExportSaved),
                                              QFile::decodeName(m_Request.strOutput.c_str()));
        if (m_Request.llFrom > 0)
            strText += QStringLiteral("\n%1 %2").arg(
                ExportText(m_Strings, kExportStart),
                QString::fromStdString(FormatClockTime(m_Report.llStart)));
        if (m_Report.nDamaged > 0)
            strText += QStringLiteral("\n%1 %2")
                           .arg(ExportText(m_Strings, kExportDamaged))
                           .arg(m_Report.nDamaged);
    } else if (!m_Report.bCancelled) {
        strText = QStringLiteral("%1 %2").arg(ExportText(m_Strings, kExportFailed),
                                              QString::fromStdString(m_Report.strError));
    }
    if (!strText.isEmpty()) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), strText,
                        QMessageBox::Ok, parentWidget());
        box.exec();
    }
    emit Ended();
}
