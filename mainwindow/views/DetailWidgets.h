#pragma once
// Widgets of the detail pages: the grid with its empty text, column
// customization and navigator, and the pieces bar.
#include "LibTorrentFlat.h"

#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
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
    // Columns share the grid's width (each taking its proportion) instead of
    // keeping their own widths.
    void SetAutoColumnWidth(bool on);
    // Each column as wide as its caption and the widest value it has shown,
    // the grid scrolling sideways when they need more room than it has.
    void SetFitColumns(bool on);
    bool FitColumns() const { return m_fitColumns; }
    static QString EmptyText() { return QStringLiteral("<no data to display>"); }

    void setModel(QAbstractItemModel *model) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void ShowColumnMenu(const QPoint &pos);
    // Marks the rows [first, last] (all rows when first < 0) to be measured at
    // the next fit, which runs once the event loop is back, so a refresh's
    // many changes cost one fit.
    void ScheduleFit(bool allowShrink = false, int first = -1, int last = -1);
    void FitNow();
    int WidthInView(int column, int first, int last) const;

    bool m_fitColumns = false;
    bool m_fitPending = false;
    bool m_fitShrink = false;
    // Rows changed since the last fit; only those in view are measured.
    int m_fitFirst = 0;
    int m_fitLast = -1;
    QMetaObject::Connection m_fitConnections[5];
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

class DropDownHeader;

// A report list (files, all peers): full-row selection, uniform rows, the
// model's default widths, and a first text column that springs: base width,
// or the list width minus the other columns' share from 821 px on.
class ReportListView : public QTreeView
{
    Q_OBJECT
public:
    ReportListView(int springColumn, int baseWidth, int otherShare, QWidget *parent = nullptr);

    // Widths from the model's own table, then the spring rule.
    void SetColumnWidths(const std::function<int(int)> &width);
    void ApplySpringRule(int listWidth);
    // The other columns' share of a list wide enough for the spring.
    void SetOtherShare(int share) { m_otherShare = share; }
    DropDownHeader *Header() const { return m_header; }

signals:
    void contextMenuRequested(const QPoint &globalPos);
    // Files were dropped on the list.
    void filesDropped(const QList<QUrl> &urls);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    DropDownHeader *m_header;
    int m_springColumn;
    int m_baseWidth;
    int m_otherShare;
};
