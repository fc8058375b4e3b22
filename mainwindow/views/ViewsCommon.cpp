#include "ViewsCommon.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>

#include <algorithm>
#include <cmath>

QColor ColorFromColorRef(quint32 colorRef)
{
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

namespace {
double RelativeLuminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor &text, const QColor &background, double minimum)
{
    if (ContrastRatio(text, background) >= minimum) return text;
    // Towards the end that can give the more contrast on this background.
    const QColor end = ContrastRatio(Qt::white, background) > ContrastRatio(Qt::black, background)
                           ? QColor(Qt::white)
                           : QColor(Qt::black);
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor mixed = QColor::fromRgbF(float(text.redF() + (end.redF() - text.redF()) * t),
                                              float(text.greenF() + (end.greenF() - text.greenF()) * t),
                                              float(text.blueF() + (end.blueF() - text.blueF()) * t));
        if (ContrastRatio(mixed, background) >= minimum) return mixed;
    }
    return end;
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

QList<QUrl> DroppedUrls(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls()) {
        event->ignore();
        return {};
    }
    event->acceptProposedAction();
    return data->urls();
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
    // A row inside the selection keeps the selection whole: the menu's
    // commands act on every selected row. (The view's own setCurrentIndex
    // would select the row alone.)
    view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    view->setFocus();
    globalPos = event->globalPos();
    return true;
}
