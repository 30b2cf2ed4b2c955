#include "file_dialog_look.h"

#include "local_date_model.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>

void PrepareFileDialog(QFileDialog* pDialog) {
    pDialog->setOption(QFileDialog::DontUseNativeDialog);
    pDialog->setProxyModel(new CLocalDateModel(pDialog));
    // The splitter gives the places no less than their minimum.
    if (auto* pPlaces = pDialog->findChild<QAbstractItemView*>(QStringLiteral("sidebar")))
        pPlaces->setMinimumWidth(pPlaces->sizeHintForColumn(0) + 2 * pPlaces->frameWidth() +
                                 pPlaces->verticalScrollBar()->sizeHint().width());
    // Size, type and time as wide as they are; the name takes the rest.
    if (auto* pFiles = pDialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* pHeader = pFiles->header();
        pHeader->setStretchLastSection(false);
        pHeader->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int n = 1; n < pHeader->count(); ++n)
            pHeader->setSectionResizeMode(n, QHeaderView::ResizeToContents);
    }
}
