#pragma once
// Small helpers every view of the torrent pages shares: colours, the engine's
// fixed-width texts, and the size and rate texts.
#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <cstdint>

// Colours are kept as Windows colour values (0x00BBGGRR), the form the engine's
// piece map and our colour tables use. This is the one place they are turned
// into QColor.
QColor ColorFromColorRef(quint32 colorRef);

// WCAG's contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor &a, const QColor &b);
// The text colour itself when it reads on the background with at least the
// minimum ratio, else the same hue moved towards black or white until it does.
QColor ReadableOn(const QColor &text, const QColor &background, double minimum = 4.5);

// Rounds to two decimals with halves away from zero, so 1.125 GB reads "1.13".
QString FormatFixed2(double value);

// "%.2f GB" from 2^30 bytes, "%.2f MB" from 2^20, else "%.2f KB".
QString FormatSize(qint64 bytes);
// "%.2f MB" from 2^20 bytes per second, else "%.2f KB" (the caller adds "/s").
QString FormatRate(double bytesPerSecond);

// Control characters (line breaks, tabs) shown as visible symbols so a name
// from a torrent file always stays on one line and cannot fake another row.
QString OneLineText(const QString &text);

// Width of a springing first column: base, or the list width minus the other
// columns' share once the list is at least 821 px wide.
int SpringColumnWidth(int listWidth, int baseWidth, int otherColumns);

class QAbstractItemView;
class QContextMenuEvent;
// A right click selects the row under the pointer (keeping a selection that
// already holds it) and gives the menu's position; nothing off the rows.
bool SelectRowForContextMenu(QAbstractItemView *view, QContextMenuEvent *event, QPoint &globalPos);

class QDropEvent;
// The addresses a drop on a list carries (accepted when it carries any): the
// list hands them to the window, which adds the torrent files among them as
// it does for a drop anywhere else on it.
QList<QUrl> DroppedUrls(QDropEvent *event);
