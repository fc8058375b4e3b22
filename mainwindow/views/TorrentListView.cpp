#include "TorrentListView.h"

#include "TorrentListModel.h"
#include "ViewsCommon.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>
#include <cmath>

namespace {
constexpr quint32 ProgressFrame = 0xC0C0C0;
constexpr quint32 ProgressFill = 0xFFD2D2;
constexpr quint32 ProgressText = 0x808080;
constexpr int ArrowWidth = 14;
} // namespace

DropDownHeader::DropDownHeader(QWidget *parent) : ListHeader(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setHighlightSections(false);
}

void DropDownHeader::SetDropDown(int section, bool on)
{
    m_dropDowns.removeAll(section);
    if (on) m_dropDowns.append(section);
    viewport()->update();
}

bool DropDownHeader::HasDropDown(int section) const
{
    return m_dropDowns.contains(section);
}

QRect DropDownHeader::DropDownRect(int section) const
{
    const int x = sectionViewportPosition(section);
    const int w = sectionSize(section);
    return QRect(x + w - ArrowWidth, 0, ArrowWidth, height());
}

void DropDownHeader::paintEvent(QPaintEvent *event)
{
    ListHeader::paintEvent(event);
    if (m_dropDowns.isEmpty()) return;
    // Small triangles in the captions' colour, over the painted sections.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    for (int section : m_dropDowns) {
        if (section >= count() || isSectionHidden(section)) continue;
        const QRect r = DropDownRect(section);
        const int x = r.left() + 3;
        const int y = r.center().y() - 2;
        painter.drawPolygon(QPolygon({QPoint(x, y), QPoint(x + 8, y), QPoint(x + 4, y + 4)}));
    }
}

void DropDownHeader::mousePressEvent(QMouseEvent *event)
{
    const int section = logicalIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && section >= 0 && HasDropDown(section) &&
        DropDownRect(section).contains(event->position().toPoint())) {
        // The menu opens under the section, as a drop-down does.
        emit dropDownRequested(section, mapToGlobal(QPoint(sectionViewportPosition(section), height())));
        event->accept();
        return;
    }
    // Shift-, Ctrl- and Alt-clicks do not sort.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        m_suppressed = sectionsClickable();
        setSectionsClickable(false);
    }
    QHeaderView::mousePressEvent(event);
}

void DropDownHeader::mouseReleaseEvent(QMouseEvent *event)
{
    QHeaderView::mouseReleaseEvent(event);
    if (m_suppressed) {
        setSectionsClickable(true);
        m_suppressed = false;
    }
}

// ---------------------------------------------------------------------------

int TorrentListDelegate::FillWidth(double progress, int width)
{
    return int(std::lround(progress * 100.0)) * width / 100;
}

void TorrentListDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Debian has no Tahoma; Qt falls back to the nearest sans font.
    option->font = QFont(QStringLiteral("Tahoma"), 8);
    option->fontMetrics = QFontMetrics(option->font);
    // The status colours are made for a light list; on a dark scheme's list
    // they take a lighter shade of the same hue.
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.isValid())
        option->palette.setColor(
            QPalette::Text, ReadableOn(foreground.value<QColor>(), option->palette.color(QPalette::Base)));
}

void TorrentListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const QVariant progress = index.data(TorrentListModel::ProgressRole);
    if (index.column() != TorrentListModel::ColProgress || !progress.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *w = opt.widget;
    QStyle *style = w ? w->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, w);

    painter->save();
    painter->setClipRect(option.rect);
    // The text rectangle: the cell one pixel in at the left, up to the column
    // width minus one.
    QRect r(option.rect.left() + 1, option.rect.top(), option.rect.width() - 2, option.rect.height());
    painter->setPen(ColorFromColorRef(ProgressFrame));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(r.adjusted(0, 0, -1, -1));
    r.setLeft(r.left() - 2);
    const int fill = FillWidth(progress.toDouble(), r.width());
    if (fill > 0) {
        painter->setBrush(ColorFromColorRef(ProgressFill));
        painter->drawRect(QRect(r.left(), r.top(), fill, r.height()).adjusted(0, 0, -1, -1));
    }
    painter->setFont(opt.font);
    const QString text = FormatFixed2(progress.toDouble() * 100.0) + QLatin1Char('%');
    // The text reads on the filled part and on the rest of the cell alike.
    const QRect filled(r.left(), option.rect.top(), fill, option.rect.height());
    const QColor grey = ColorFromColorRef(ProgressText);
    const QColor rest = (opt.state & QStyle::State_Selected) ? opt.palette.color(QPalette::Highlight)
                                                             : opt.palette.color(QPalette::Base);
    painter->setClipRect(option.rect.intersected(filled));
    painter->setPen(ReadableOn(grey, ColorFromColorRef(ProgressFill)));
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter->setClipRegion(QRegion(option.rect).subtracted(filled));
    painter->setPen(ReadableOn(grey, rest));
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter->restore();
}

// ---------------------------------------------------------------------------

TorrentListView::TorrentListView(QWidget *parent) : QTreeView(parent), m_header(new DropDownHeader(this))
{
    setHeader(m_header);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Numbers keep both ends readable; the whole value is in the cell's tip.
    setTextElideMode(Qt::ElideMiddle);
    setAcceptDrops(true);
    setItemDelegate(new TorrentListDelegate(this));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_header->setStretchLastSection(false);
    m_header->SetDropDown(TorrentListModel::ColName, true);
    m_header->SetDropDown(TorrentListModel::ColEta, true);
    connect(m_header, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
        if (section < 0 || !m_proxy) return;
        m_proxy->sort(section, order);
        emit statsSortRequested(TorrentListModel::StatsColumnFor(section), order == Qt::AscendingOrder);
    });
}

void TorrentListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QList<int> &roles)
{
    // Status replies change rows one at a time, most of them out of sight;
    // for such a row the tree view would still look up every cell's rectangle
    // (a search through its rows each) only to repaint nothing. Rows in or
    // near the viewport, and everything while assistive tools listen, take
    // the full path.
    if (isVisible() && topLeft.isValid() && bottomRight.isValid() && !topLeft.parent().isValid() &&
        !QAccessible::isActive()) {
        const QModelIndex first = indexAt(QPoint(0, 0));
        if (first.isValid()) {
            const QModelIndex last = indexAt(QPoint(0, viewport()->height() - 1));
            const int lastRow = last.isValid() ? last.row() : model()->rowCount() - 1;
            if (bottomRight.row() < first.row() || topLeft.row() > lastRow) return;
        }
    }
    // All rows share one height, which no value changes: the tree view would
    // measure every cell of the first row again whenever it changes.
    if (uniformRowHeights() && !topLeft.parent().isValid()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

// A column is at least as wide as its caption and its longest usual value.
int TorrentListView::RoomFor(int column) const
{
    using M = TorrentListModel;
    static const QHash<int, QString> widest = {
        {M::ColQueue, "999"},           {M::ColSize, "1023.99 MB"},     {M::ColDownloaded, "1023.99 MB"},
        {M::ColUploaded, "1023.99 MB"}, {M::ColStarted, "31-12 23:59"}, {M::ColStatus, "downloading"},
        {M::ColProgress, "100.00%"},    {M::ColEta, "99:59:59"},        {M::ColDown, "1023.99 KB/s"},
        {M::ColUp, "1023.99 KB/s"},     {M::ColHealth, "9999%"},        {M::ColSeeds, "99(999)"},
        {M::ColPeers, "99(999)"},
    };
    const QFontMetrics cells(QFont(QStringLiteral("Tahoma"), 8));
    const QFontMetrics header(m_header->font());
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 10;
    const int arrow = m_header->HasDropDown(column) ? ArrowWidth : 0;
    return std::max(cells.horizontalAdvance(widest.value(column)),
                    header.horizontalAdvance(M::Caption(column)) + arrow) +
           padding;
}

void TorrentListView::SetModels(TorrentListModel *, TorrentListProxy *proxy)
{
    m_proxy = proxy;
    setModel(proxy);
    for (int c = 0; c < TorrentListModel::ColumnCount; ++c)
        m_header->resizeSection(c, std::max(TorrentListModel::DefaultWidth(c), RoomFor(c)));
    m_header->setSectionResizeMode(TorrentListModel::ColName, QHeaderView::Stretch);
    // The tree view turns header clicks off while its own sorting is off; the
    // list sorts through the proxy instead.
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(true);
}

void TorrentListView::InitNameColumn(bool saveWindowLayout)
{
    if (saveWindowLayout && width() > 850) {
        m_header->setSectionResizeMode(TorrentListModel::ColName, QHeaderView::Interactive);
        m_header->resizeSection(TorrentListModel::ColName, width() - 789);
        m_header->setSectionResizeMode(TorrentListModel::ColName, QHeaderView::Stretch);
    }
}

namespace {
// Room for characters of a usual name with the row's picture and the cell's margins.
int NameRoom(const QTreeView &view, int characters)
{
    const QFontMetrics cells(view.font());
    const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 8;
    const int icon = view.iconSize().isValid()
                         ? view.iconSize().width()
                         : view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
    return cells.horizontalAdvance(QString(characters, QLatin1Char('n'))) + icon + margins;
}
} // namespace

int TorrentListView::NameMinimumWidth() const
{
    // Names are what users read in the list: a usual one of 40 characters
    // shows whole where there is room.
    return NameRoom(*this, 40);
}

int TorrentListView::NameReadableWidth() const
{
    // Enough of a name to tell torrents apart; the whole one is in its tip.
    return NameRoom(*this, 16);
}

void TorrentListView::ApplyNameWidthRule(int listWidth)
{
    if (!model()) return;
    const int name = TorrentListModel::ColName;
    int others = 0, othersThroughUp = 0;
    for (int c = 0; c < m_header->count(); ++c) {
        if (c == name || m_header->isSectionHidden(c)) continue;
        others += m_header->sectionSize(c);
        if (m_header->visualIndex(c) <= m_header->visualIndex(TorrentListModel::ColUp))
            othersThroughUp += m_header->sectionSize(c);
    }
    const int minimum = NameMinimumWidth();
    if (listWidth - others >= minimum) {
        m_header->setSectionResizeMode(name, QHeaderView::Stretch);
        return;
    }
    // The rates and the remaining time are what a user watches: the name
    // gives up room (shortened, down to a readable part) so the columns up
    // to "Up" stay in sight; the columns after it scroll sideways.
    m_header->setSectionResizeMode(name, QHeaderView::Interactive);
    m_header->resizeSection(name, std::clamp(listWidth - othersThroughUp, NameReadableWidth(), minimum));
}

void TorrentListView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    ApplyNameWidthRule(viewport()->width());
}

void TorrentListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && selectionModel() && selectionModel()->hasSelection()) {
        emit deleteRequested();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TorrentListView::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint at;
    if (SelectRowForContextMenu(this, event, at)) emit contextMenuRequested(at);
}

void TorrentListView::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

void TorrentListView::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void TorrentListView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = DroppedUrls(event);
    if (!urls.isEmpty()) emit filesDropped(urls);
}

void TorrentListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) emit listClicked();
    QTreeView::mouseReleaseEvent(event);
}
