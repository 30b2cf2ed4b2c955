#include "about_dlg.h"

#include "dialog_support.h"
#include "program_version.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(const QStringList& strings, QWidget* pParent) : QDialog(pParent) {
    setFont(DialogFont());
    const CDialogUnits units(font());
    setFixedSize(units.Size(235, 55));
    auto text = [&strings](int n) { return strings[n]; };
    setWindowTitle(text(16));

    auto* pIcon = new QLabel(this);
    pIcon->setObjectName(QStringLiteral("-1"));
    const QRect rcIcon = units.Rect(11, 17, 20, 20);
    pIcon->setGeometry(rcIcon);
    pIcon->setPixmap(QApplication::windowIcon().pixmap(rcIcon.size()));

    auto label = [this](const char* pszId, const QString& strText, QRect rc) {
        auto* pLabel = new QLabel(strText, this);
        pLabel->setObjectName(QLatin1String(pszId));
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setGeometry(rc);
        return pLabel;
    };
    label("1003", text(17), units.Rect(40, 10, 59, 8));
    label("1005", text(19), units.Rect(40, 40, 119, 8));
    auto* pOk = new QPushButton(text(20), this);
    pOk->setObjectName(QStringLiteral("1"));
    pOk->setGeometry(units.Rect(178, 7, 50, 14));
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    label("1004", text(18), units.Rect(40, 25, 41, 8));
    label("-1", QLatin1String(" ") + QLatin1String(kProgramVersion), units.Rect(95, 25, 53, 8));
}
