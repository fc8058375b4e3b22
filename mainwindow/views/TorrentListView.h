#pragma once
// The torrent list's view: a tree view in report mode with uniform row
// heights (essential with thousands of rows), the row painting, and a header
// with drop-down buttons on "Name" and "ETA".
#include "ListHeader.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUrl>

class TorrentListModel;
class TorrentListProxy;

// Header sections can carry a drop-down arrow; a press on it asks for the
// column's menu instead of sorting. Only a plain left click sorts.
class DropDownHeader : public ListHeader
{
    Q_OBJECT
public:
    explicit DropDownHeader(QWidget *parent = nullptr);

    void SetDropDown(int section, bool on);
    bool HasDropDown(int section) const;
    QRect DropDownRect(int section) const;

signals:
    void dropDownRequested(int section, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<int> m_dropDowns;
    bool m_suppressed = false;
};

// Paints the progress cell as a framed bar and the other cells in the list's
// small font.
class TorrentListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The fill width for a progress fraction in a bar of that width.
    static int FillWidth(double progress, int width);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

class TorrentListView : public QTreeView
{
    Q_OBJECT
public:
    explicit TorrentListView(QWidget *parent = nullptr);

    // The proxy over the model; the view shows the proxy.
    void SetModels(TorrentListModel *model, TorrentListProxy *proxy);
    DropDownHeader *Header() const { return m_header; }

    // "Name" starts at the list width minus 789 when the saved layout is on
    // and the list is wider than 850 px.
    void InitNameColumn(bool saveWindowLayout);
    // "Name" takes the spare width of a list whose viewport is listWidth
    // wide. Where names of NameMinimumWidth() do not fit beside every other
    // column, "Name" is narrowed (not below NameReadableWidth()) so that the
    // columns through "Up" stay in sight; the others scroll sideways.
    void ApplyNameWidthRule(int listWidth);
    // Room for a name of 40 characters with its picture.
    int NameMinimumWidth() const;
    // Room for the first 16 characters of a name with its picture.
    int NameReadableWidth() const;

signals:
    // A header click sorted the list: the statistics grid follows with its
    // own column (-1 leaves it alone).
    void statsSortRequested(int statsColumn, bool ascending);
    void deleteRequested();
    void contextMenuRequested(const QPoint &globalPos);
    // A left click anywhere in the list, before the item click (clicked())
    // of a click on a row.
    void listClicked();
    // Files were dropped on the list.
    void filesDropped(const QList<QUrl> &urls);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int RoomFor(int column) const;
    DropDownHeader *m_header;
    TorrentListProxy *m_proxy = nullptr;
};
