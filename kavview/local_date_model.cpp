#include "local_date_model.h"

#include <QFileSystemModel>
#include <QLocale>

namespace {

// QFileSystemModel's column of the time of the last change.
constexpr int kModifiedColumn = 3;

} // namespace

QVariant CLocalDateModel::data(const QModelIndex& index, int nRole) const {
    const auto* pFiles = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!pFiles || nRole != Qt::DisplayRole || index.column() != kModifiedColumn)
        return QIdentityProxyModel::data(index, nRole);
    return QLocale().toString(pFiles->lastModified(mapToSource(index)), QLocale::ShortFormat);
}
