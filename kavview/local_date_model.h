#pragma once

#include <QIdentityProxyModel>

// The file dialog's files with their times written in the program's locale
// (Qt's default locale) rather than the system's, so that the dialog is
// wholly in the program's language.
class CLocalDateModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int nRole) const override;
};
