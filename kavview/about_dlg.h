#pragma once

#include <QDialog>

#include <QStringList>

// The About dialog: the player's name, its version and the rights notice.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // strings: the texts of the language file.
    CAboutDlg(const QStringList& strings, QWidget* pParent);
};
