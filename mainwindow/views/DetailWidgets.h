#pragma once
// Widgets of the detail pages: the grid with its empty text, column
// customization and navigator, and the pieces bar.
#include "LibTorrentFlat.h"

#include <QHeaderView>
#include <QTableView>
#include <QWidget>
#include <array>
#include <functional>

class QProgressBar;

// A read-only grid that does not sort on header clicks and paints
// "<no data to display>" while its model has no rows.
class GridView : public QTableView
{
    Q_OBJECT
public:
    explicit GridView(QWidget *parent = nullptr);

    // Hides the columns the predicate names and offers every column in a
    // header context menu, so the user can show or hide them.
    void SetHiddenColumns(const std::function<bool(int)> &hidden);
    static QString EmptyText() { return QStringLiteral("<no data to display>"); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ShowColumnMenu(const QPoint &pos);
};

// First / previous / next / last record of a grid.
class GridNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit GridNavigator(QAbstractItemView *view, QWidget *parent = nullptr);
    void MoveTo(int row);

private:
    QAbstractItemView *m_view;
};

// The strip of piece colours: keeps the last map and paints it whenever the
// system asks, so covering the bar never blanks it by accident.
class PiecesBar : public QWidget
{
    Q_OBJECT
public:
    explicit PiecesBar(QWidget *parent = nullptr);

    // The map holds 4096 columns: a wider bar asks for no more than that.
    static int RequestWidth(int barWidth);
    int RequestWidth() const { return RequestWidth(width()); }

    void SetPieces(const TPiecesRec &map);
    void Clear();
    bool HasMap() const { return m_hasMap; }
    QSize sizeHint() const override { return {400, 21}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<qint32, LTF_PIECES_COLUMNS> m_colours{};
    bool m_hasMap = false;
};

// The pieces bar under its progress bar (0-100). Hiding the page clears both
// until the next pieces reply.
class PiecesPanel : public QWidget
{
    Q_OBJECT
public:
    explicit PiecesPanel(QWidget *parent = nullptr);

    void SetPieces(const TPiecesRec &map);
    void Clear();
    PiecesBar *Bar() const { return m_bar; }
    QProgressBar *Progress() const { return m_progress; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QProgressBar *m_progress;
    PiecesBar *m_bar;
};
