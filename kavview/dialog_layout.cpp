#include "dialog_layout.h"

QRect GrownRect(const QRect& rcFirst, Growth growth, const QSize& extra) {
    const QSize grow = extra.expandedTo(QSize(0, 0));
    switch (growth) {
    case Growth::Area:
        return rcFirst.adjusted(0, 0, grow.width(), grow.height());
    case Growth::Width:
        return rcFirst.translated(0, grow.height()).adjusted(0, 0, grow.width(), 0);
    case Growth::None:
        break;
    }
    return rcFirst.translated(0, grow.height());
}
