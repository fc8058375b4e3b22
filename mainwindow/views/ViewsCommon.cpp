#include "ViewsCommon.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QItemSelectionModel>

#include <cmath>

QColor ColorFromColorRef(quint32 colorRef)
{
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

QString FormatFixed2(double value)
{
    if (!std::isfinite(value)) return QString::number(value, 'f', 2);
    // Work on the decimal text of the value so 1.125 rounds up the way
    // Delphi's Format does, not down to the nearest binary neighbour.
    const double scaled = value * 100.0;
    double rounded = std::round(scaled);
    // Guard against values like 1.005 whose product lands just below the half.
    if (std::fabs(scaled - std::trunc(scaled)) > 0.4999999 && std::fabs(scaled - std::trunc(scaled)) < 0.5)
        rounded = std::trunc(scaled) + (scaled < 0 ? -1 : 1);
    return QString::number(rounded / 100.0, 'f', 2);
}

QString FormatSize(qint64 bytes)
{
    const double b = double(bytes);
    if (bytes >= (qint64(1) << 30)) return FormatFixed2(b / double(1 << 30)) + QStringLiteral(" GB");
    if (bytes >= (qint64(1) << 20)) return FormatFixed2(b / double(1 << 20)) + QStringLiteral(" MB");
    return FormatFixed2(b / 1024.0) + QStringLiteral(" KB");
}

QString FormatRate(double bytesPerSecond)
{
    if (bytesPerSecond >= double(1 << 20))
        return FormatFixed2(bytesPerSecond / double(1 << 20)) + QStringLiteral(" MB");
    return FormatFixed2(bytesPerSecond / 1024.0) + QStringLiteral(" KB");
}

QString OneLineText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            c = QChar(char16_t(0x2400 + u)); // the Control Pictures block
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
        else if (u == 0x2028 || u == 0x2029)
            c = QChar(char16_t(0x2424));
    }
    return out;
}

int SpringColumnWidth(int listWidth, int baseWidth, int otherColumns)
{
    return listWidth >= 821 ? listWidth - otherColumns : baseWidth;
}

bool SelectRowForContextMenu(QAbstractItemView *view, QContextMenuEvent *event, QPoint &globalPos)
{
    // A menu from the keyboard acts on the current row; one from the mouse on the row under the
    // pointer. The event reaches us from the viewport or the view itself, so map the global point.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = view->currentIndex();
        if (!current.isValid()) return false;
        if (!view->selectionModel()->isSelected(current))
            view->selectionModel()->select(current,
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        globalPos = view->viewport()->mapToGlobal(view->visualRect(current).center());
        return true;
    }
    const QModelIndex i = view->indexAt(view->viewport()->mapFromGlobal(event->globalPos()));
    if (!i.isValid()) return false;
    if (!view->selectionModel()->isSelected(i))
        view->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->setCurrentIndex(i);
    view->setFocus();
    globalPos = event->globalPos();
    return true;
}
