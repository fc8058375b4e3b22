/*
 * GridView is a read-only table whose columns can fit their content: model signals, showing,
 * growing taller and vertical scrolling call ScheduleFit, which merges the changed rows into one
 * range and queues a single FitNow that measures only the changed rows now in view. Columns
 * normally only grow; a new model, a reset or inserted columns also let them shrink. GridNavigator
 * moves a view's current row with four buttons. PiecesBar keeps its own copy of the colour map and
 * paints one vertical line per column, PiecesPanel puts a progress bar over it, and ReportListView
 * re-applies its spring column width on each resize and passes context menus and drops on as
 * signals.
 */
#include "DetailWidgets.h"

#include "ListHeader.h"
#include "TorrentListView.h"
#include "ViewsCommon.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

GridView::GridView(QWidget *parent) : QTableView(parent)
{
    // As the table's own headers are, without their work per changed cell.
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        auto *header = new ListHeader(o, this);
        header->setSectionsClickable(true);
        header->setHighlightSections(true);
        if (o == Qt::Horizontal)
            setHorizontalHeader(header);
        else
            setVerticalHeader(header);
    }
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    verticalHeader()->hide();
    // Row height follows the font: text height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, &GridView::ShowColumnMenu);
}

void GridView::SetHiddenColumns(const std::function<bool(int)> &hidden)
{
    if (!model()) return;
    for (int c = 0; c < model()->columnCount(); ++c)
        setColumnHidden(c, hidden(c));
}

void GridView::SetAutoColumnWidth(bool on)
{
    horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Stretch : QHeaderView::Interactive);
}

void GridView::SetFitColumns(bool on)
{
    m_fitColumns = on;
    // Fitting sets each section's width itself, so no section may stretch; this also undoes
    // SetAutoColumnWidth(true).
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Shrinking is allowed here so widths left from before fitting was turned on can drop.
    if (on) ScheduleFit(true);
}

void GridView::setModel(QAbstractItemModel *model)
{
    // The old model's connections go first so it no longer schedules fits; on the first call the
    // array holds empty connections, which disconnect ignores.
    for (QMetaObject::Connection &c : m_fitConnections)
        disconnect(c);
    QTableView::setModel(model);
    if (!model) return;
    // Values change every refresh: columns only grow with them, so nothing
    // jumps under the pointer; a new set of rows fits afresh. Only rows in
    // view are measured, so a refresh costs the rows a user can read, and
    // rows scrolled into view are measured as they come.
    m_fitConnections[0] =
        connect(model, &QAbstractItemModel::modelReset, this, [this] { ScheduleFit(true); });
    // New rows are measured only on their own and can only widen columns.
    m_fitConnections[1] =
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { ScheduleFit(false, first, last); });
    // Only the changed rows are kept; the changed columns are ignored, since every column is
    // checked.
    m_fitConnections[2] = connect(model, &QAbstractItemModel::dataChanged, this,
                                  [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                                      ScheduleFit(false, topLeft.row(), bottomRight.row());
                                  });
    // A layout change may move any row, so all rows are marked, but columns still only grow.
    m_fitConnections[3] = connect(model, &QAbstractItemModel::layoutChanged, this, [this] { ScheduleFit(); });
    m_fitConnections[4] =
        connect(model, &QAbstractItemModel::columnsInserted, this, [this] { ScheduleFit(true); });
    if (m_fitColumns) ScheduleFit(true);
}

void GridView::ScheduleFit(bool allowShrink, int first, int last)
{
    if (!m_fitColumns) return;
    // A shrink request stays set until FitNow consumes it, so a later grow-only call cannot cancel
    // it.
    m_fitShrink = m_fitShrink || allowShrink;
    // No range means all rows: [0, INT_MAX], clipped to the rows in view in FitNow.
    if (first < 0) {
        first = 0;
        last = std::numeric_limits<int>::max();
    }
    // First > last marks an empty range (0, -1 after a fit); otherwise the ranges merge into one
    // span, e.g. [5,9] then [20,22] gives [5,22], including rows 10 to 19.
    if (m_fitFirst > m_fitLast) {
        m_fitFirst = first;
        m_fitLast = last;
    } else {
        m_fitFirst = std::min(m_fitFirst, first);
        m_fitLast = std::max(m_fitLast, last);
    }
    // A hidden or unbound grid measures nothing: it fits when shown.
    if (m_fitPending || !isVisible() || !model()) return;
    m_fitPending = true;
    // Queued, so the fit runs once the current event handling is over, after all of a refresh's
    // changes.
    QMetaObject::invokeMethod(this, &GridView::FitNow, Qt::QueuedConnection);
}

void GridView::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    // What changed while hidden may be anywhere: the rows now in view fit.
    if (m_fitFirst <= m_fitLast) ScheduleFit(false);
}

void GridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Only a taller grid shows new rows; a shorter or only wider one has nothing new to measure.
    if (event->size().height() > event->oldSize().height()) ScheduleFit();
}

void GridView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // Vertical scrolling brings new rows into view; sideways scrolling does not.
    if (dy != 0) ScheduleFit();
}

// The widest cell of the column among the rows [first, last] that are in
// view, as the table's own measure of a column takes it.
int GridView::WidthInView(int column, int first, int last) const
{
    int hint = 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = first; row <= last; ++row) {
        if (isRowHidden(row)) continue;
        const QModelIndex index = model()->index(row, column, rootIndex());
        if (QAbstractItemDelegate *delegate = itemDelegateForIndex(index))
            hint = std::max(hint, delegate->sizeHint(option, index).width());
    }
    // One pixel more for the grid line when it is drawn.
    return showGrid() ? hint + 1 : hint;
}

void GridView::FitNow()
{
    // Cleared first, so any change from here on queues a new fit.
    m_fitPending = false;
    if (!m_fitColumns || !model()) return;
    // Returning before the range is taken leaves it for showEvent.
    if (!isVisible()) return; // kept for the show
    const bool shrink = std::exchange(m_fitShrink, false);
    const int changedFirst = std::exchange(m_fitFirst, 0);
    const int changedLast = std::exchange(m_fitLast, -1);
    const int rows = model()->rowCount(rootIndex());
    // rowAt gives -1 past the rows: with 3 rows in a viewport room for 20, top is 0 and bottom -1,
    // which becomes row 2.
    int top = rowAt(0);
    int bottom = rowAt(viewport()->height() - 1);
    if (top < 0) top = 0;
    if (bottom < 0) bottom = rows - 1;
    // The changed range is cut to the rows in view: changed [0, INT_MAX] with rows 40 to 60 in
    // view measures 40 to 60; changed [5,9] measures nothing, leaving only the caption width.
    const int first = std::max(top, changedFirst);
    const int last = std::min(bottom, changedLast);
    QHeaderView *header = horizontalHeader();
    for (int c = 0; c < model()->columnCount(rootIndex()); ++c) {
        if (isColumnHidden(c)) continue;
        // The header's own hint is the floor, so a column is never narrower than its caption.
        int wanted = header->sectionSizeHint(c);
        if (first <= last) wanted = std::max(wanted, WidthInView(c, first, last));
        // Growing always applies; narrowing only when a shrink was asked for.
        if (wanted > header->sectionSize(c) || (shrink && wanted < header->sectionSize(c)))
            header->resizeSection(c, wanted);
    }
}

void GridView::ShowColumnMenu(const QPoint &pos)
{
    if (!model()) return;
    QMenu menu(this);
    for (int c = 0; c < model()->columnCount(); ++c) {
        QAction *a = menu.addAction(model()->headerData(c, Qt::Horizontal).toString());
        a->setCheckable(true);
        a->setChecked(!isColumnHidden(c));
        // Showing a column again queues a grow-only fit; its width may be stale from while it was
        // hidden.
        connect(a, &QAction::toggled, this, [this, c](bool on) {
            setColumnHidden(c, !on);
            if (on) ScheduleFit();
        });
    }
    menu.exec(horizontalHeader()->mapToGlobal(pos));
}

void GridView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // The empty text is drawn over the painted table only when there is no model or no rows.
    if (model() && model()->rowCount() > 0) return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, EmptyText());
}

GridNavigator::GridNavigator(QAbstractItemView *view, QWidget *parent) : QWidget(parent), m_view(view)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    struct Step
    {
        const char *text;
        int which;
    };
    for (const Step &s : {Step{"|<", 0}, Step{"<", 1}, Step{">", 2}, Step{">|", 3}}) {
        auto *b = new QToolButton(this);
        b->setText(QString::fromLatin1(s.text));
        b->setAutoRaise(true);
        layout->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, which = s.which] {
            if (!m_view || !m_view->model()) return;
            const int count = m_view->model()->rowCount();
            // With no current row, current is -1: previous goes to max(0, -2) = 0 and next to
            // min(count - 1, 0) = 0.
            const int current = m_view->currentIndex().isValid() ? m_view->currentIndex().row() : -1;
            switch (which) {
            case 0:
                MoveTo(0);
                break;
            case 1:
                MoveTo(std::max(0, current - 1));
                break;
            case 2:
                // With no rows count - 1 is -1, which MoveTo rejects.
                MoveTo(std::min(count - 1, current + 1));
                break;
            default:
                MoveTo(count - 1);
                break;
            }
        });
    }
    layout->addStretch();
}

void GridNavigator::MoveTo(int row)
{
    // Any row outside the model, including every row of an empty one, is ignored.
    if (!m_view || !m_view->model() || row < 0 || row >= m_view->model()->rowCount()) return;
    // The current column is kept; with no current index its column is -1, so column 0 is used.
    const QModelIndex i = m_view->model()->index(row, std::max(0, m_view->currentIndex().column()));
    m_view->setCurrentIndex(i);
    m_view->scrollTo(i);
}

// ---------------------------------------------------------------------------

PiecesBar::PiecesBar(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(21);
    // Opaque paint is kept because paintEvent fills its whole rect white first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int PiecesBar::RequestWidth(int barWidth)
{
    // The request is at least 1 and at most LTF_PIECES_COLUMNS: a width of 0 asks for 1.
    return std::clamp(barWidth, 1, int(LTF_PIECES_COLUMNS));
}

void PiecesBar::SetPieces(const TPiecesRec &map)
{
    std::copy(std::begin(map.colours), std::end(map.colours), m_colours.begin());
    m_hasMap = true;
    update();
}

void PiecesBar::Clear()
{
    // The old colours stay in the array; only the flag stops them from being painted.
    m_hasMap = false;
    update();
}

void PiecesBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!m_hasMap) return;
    // A first colour of 0 or the bar's start colour marks an empty map.
    if (m_colours[0] == 0 || m_colours[0] == LTF_COLOUR_EMPTY_BAR) return;
    // Painting stops at the map's last column or the bar's last pixel, whichever comes first: a
    // bar 300 wide paints columns 0 to 299.
    const int last = std::min(int(LTF_PIECES_COLUMNS) - 1, width() - 1);
    const int h = height();
    for (int x = 0; x <= last; ++x) {
        // Only the low 24 bits count; the top byte is dropped before comparing and converting.
        const quint32 c = quint32(m_colours[size_t(x)]) & 0xFFFFFFu;
        // 0 is a column the engine did not fill (the bar grew after the
        // request): background, like white, not black.
        if (c == LTF_COLOUR_BACKGROUND || c == 0) continue;
        p.setPen(ColorFromColorRef(c));
        p.drawLine(x, 0, x, h - 1);
    }
}

PiecesPanel::PiecesPanel(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_bar = new PiecesBar(this);
    layout->addWidget(m_progress);
    layout->addWidget(m_bar);
}

void PiecesPanel::SetPieces(const TPiecesRec &map)
{
    const double p = double(map.progress) * 100.0;
    // Progress is a fraction times 100, rounded and clamped to 0..100: 0.456 becomes 46, and NaN
    // or infinity shows 0.
    m_progress->setValue(std::isfinite(p) ? std::clamp(int(std::lround(p)), 0, 100) : 0);
    m_bar->SetPieces(map);
}

void PiecesPanel::Clear()
{
    m_progress->setValue(0);
    m_bar->Clear();
}

void PiecesPanel::hideEvent(QHideEvent *event)
{
    // Cleared on hide so showing the page again does not show a stale map before the next reply.
    Clear();
    QWidget::hideEvent(event);
}

// ---------------------------------------------------------------------------

ReportListView::ReportListView(int springColumn, int baseWidth, int otherShare, QWidget *parent)
    : QTreeView(parent), m_header(new DropDownHeader(this)), m_springColumn(springColumn),
      m_baseWidth(baseWidth), m_otherShare(otherShare)
{
    setHeader(m_header);
    m_header->setSortIndicatorShown(false);
    m_header->setSectionsClickable(false);
    // No last-section stretch: the spring column's width comes only from the spring rule.
    m_header->setStretchLastSection(false);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false); // rows stay in the engine's order: a row's place is its index
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
}

void ReportListView::SetColumnWidths(const std::function<int(int)> &width)
{
    if (!model()) return;
    for (int c = 0; c < model()->columnCount(); ++c)
        m_header->resizeSection(c, width(c));
    // The spring rule runs last, so it overrides the spring column's width from the table.
    ApplySpringRule(this->width());
}

void ReportListView::ApplySpringRule(int listWidth)
{
    // A spring column past the model's columns, or no model, leaves widths as they are.
    if (!model() || m_springColumn >= model()->columnCount()) return;
    m_header->resizeSection(m_springColumn, SpringColumnWidth(listWidth, m_baseWidth, m_otherShare));
}

void ReportListView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // Each resize recomputes the spring column from the new list width.
    ApplySpringRule(width());
}

void ReportListView::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint at;
    // The signal goes out only when SelectRowForContextMenu returns true, with the point it filled
    // in.
    if (SelectRowForContextMenu(this, event, at)) emit contextMenuRequested(at);
}

void ReportListView::dragEnterEvent(QDragEnterEvent *event)
{
    // Every drag is accepted here; what counts is decided at the drop.
    event->acceptProposedAction();
}

void ReportListView::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void ReportListView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = DroppedUrls(event);
    // A drop with no URLs emits nothing.
    if (!urls.isEmpty()) emit filesDropped(urls);
}
