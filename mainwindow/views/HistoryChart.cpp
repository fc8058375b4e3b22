#include "HistoryChart.h"

#include "ViewsCommon.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QGraphicsLayout>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QPieSeries>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>

namespace {
// The samples' numbers mean nothing to a user, so the axis shows none; the
// labels are kept but drawn clear, because an axis without labels leaves its
// caption no room and the chart cuts it to "...".
// Axes made after the chart was laid out keep their captions at the chart's
// corner until the next resize; lay them out now.
void PlaceAxisCaptions(QChart *chart)
{
    if (QGraphicsLayout *layout = chart->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

void HideTickLabels(QAbstractAxis *axis)
{
    axis->setLabelsVisible(true);
    axis->setLabelsBrush(QBrush(Qt::transparent));
    // Their row costs the plot no height; the caption keeps its size.
    const QFont title = axis->titleFont();
    QFont tiny = axis->labelsFont();
    tiny.setPixelSize(1);
    axis->setLabelsFont(tiny);
    axis->setTitleFont(title);
}
} // namespace

HistoryChart::HistoryChart(Kind kind, QWidget *parent) : QChartView(parent), m_kind(kind)
{
    setRenderHint(QPainter::Antialiasing);
    // The detail pane is short: the legend goes beside the plot and the
    // margins are thin, so the captions keep their room.
    chart()->legend()->setVisible(true);
    chart()->legend()->setAlignment(Qt::AlignRight);
    chart()->setMargins(QMargins(4, 2, 4, 2));
    chart()->layout()->setContentsMargins(0, 0, 0, 0);
    FollowPalette();
    // The scene never becomes active: in an active scene each new bar or
    // point passes focus and activation events through the application, and
    // those put every tool tip in the program to sleep at each refresh. The
    // chart takes no input, so it loses nothing by it.
    scene()->installEventFilter(this);
    Rebuild();
}

bool HistoryChart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scene() && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate))
        return true;
    return QChartView::eventFilter(watched, event);
}

// The chart draws with its own theme, not the palette: a dark colour scheme
// takes the dark theme, so the chart's texts read like the rest of the window.
void HistoryChart::FollowPalette()
{
    const QChart::ChartTheme theme = palette().color(QPalette::Window).lightness() < 128
                                         ? QChart::ChartThemeDark
                                         : QChart::ChartThemeLight;
    if (chart()->theme() == theme) return;
    chart()->setTheme(theme);
    // The theme gives the axes its label colours and fonts; the time axis keeps
    // its clear labels.
    if (m_parts.category) HideTickLabels(m_parts.category);
}

void HistoryChart::changeEvent(QEvent *event)
{
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) FollowPalette();
}

void HistoryChart::SetModel(QAbstractItemModel *model)
{
    if (m_model) disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &HistoryChart::ScheduleRebuild);
        connect(model, &QAbstractItemModel::rowsInserted, this, &HistoryChart::ScheduleRebuild);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &HistoryChart::ScheduleRebuild);
        connect(model, &QAbstractItemModel::dataChanged, this, &HistoryChart::ScheduleRebuild);
        connect(model, &QAbstractItemModel::layoutChanged, this, &HistoryChart::ScheduleRebuild);
    }
    Rebuild();
}

void HistoryChart::SetKind(Kind kind)
{
    if (m_kind == kind) return;
    m_kind = kind;
    Rebuild();
}

void HistoryChart::SetCaption(const QString &caption)
{
    // Chart titles are rich text; a torrent's name must show as written.
    chart()->setTitle(OneLineText(caption).toHtmlEscaped());
}

void HistoryChart::SetSeriesColumns(int down, int up, double toKBs)
{
    m_downColumn = down;
    m_upColumn = up;
    m_toKBs = toKBs;
    ScheduleRebuild();
}

void HistoryChart::ScheduleRebuild()
{
    if (m_pending) return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pending) Rebuild();
    });
}

void HistoryChart::Rebuild()
{
    m_pending = false;
    const int rows = m_model ? m_model->rowCount() : 0;
    Shown next{m_kind, {}, {}, {}};
    next.down.reserve(rows);
    next.up.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        // The numbers themselves: a table may show them as text.
        next.down << m_model->index(r, m_downColumn).data(Qt::EditRole).toDouble() * m_toKBs;
        next.up << m_model->index(r, m_upColumn).data(Qt::EditRole).toDouble() * m_toKBs;
        if (m_kind == Kind::Pie || m_kind == Kind::Column || m_kind == Kind::Bar)
            next.labels << m_model->index(r, 0).data().toString();
    }
    if (m_shown == next) return;
    const bool sameKind = m_shown && m_shown->kind == next.kind;
    m_shown = std::move(next);
    if (!sameKind || !Update()) Build();
}

namespace {
double Top(const QList<double> &down, const QList<double> &up)
{
    double top = 1;
    for (double v : down)
        top = std::max(top, v);
    for (double v : up)
        top = std::max(top, v);
    return top * 1.1;
}

// The rate axis from 0 to top (KB/s), its ticks written as the list writes
// rates ("1.50 MB/s"), its caption the unit of the highest. The ticks stop a
// fifth below the top, whose label the chart would cut in half. The labels
// change only with the top, which an idle session keeps.
void SetRateRange(QCategoryAxis *axis, double top)
{
    constexpr int Ticks = 4;
    const double highest = top * Ticks / (Ticks + 1);
    const QString unit = FormatRate(highest * 1024.0).section(QLatin1Char(' '), 1) + QStringLiteral("/s");
    if (axis->titleText() != unit) axis->setTitleText(unit);
    if (axis->max() == top && axis->count() == Ticks) return;
    for (const QString &label : axis->categoriesLabels())
        axis->remove(label);
    axis->setStartValue(0);
    axis->setRange(0, top);
    for (int i = 1; i <= Ticks; ++i) {
        const double at = top * i / (Ticks + 1);
        axis->append(FormatRate(at * 1024.0) + QStringLiteral("/s"), at);
    }
}

// The bars' categories are their places, a page of them as the lines have:
// the axis shows no tick labels, and names that stay put keep the axis from
// laying out new labels while the history fills.
QStringList Places(int rows)
{
    const int count = std::max(rows, int(HistoryChart::CategoriesPerPage));
    QStringList places;
    places.reserve(count);
    for (int r = 0; r < count; ++r)
        places << QString::number(r + 1);
    return places;
}

void SetValues(QBarSet *set, const QList<double> &values)
{
    const int count = int(values.size());
    if (set->count() > count) set->remove(count, set->count() - count);
    for (int r = 0; r < count; ++r)
        if (r >= set->count())
            set->append(values[r]);
        else if (set->at(r) != values[r])
            set->replace(r, values[r]);
}

QList<QPointF> Points(const QList<double> &values)
{
    QList<QPointF> points;
    points.reserve(values.size());
    for (int r = 0; r < int(values.size()); ++r)
        points << QPointF(r, values[r]);
    return points;
}
} // namespace

bool HistoryChart::Update()
{
    const Shown &next = *m_shown;
    if (!m_parts.value || !m_parts.category) return false;
    const int rows = int(next.down.size());
    SetRateRange(m_parts.value, Top(next.down, next.up));
    if (m_kind == Kind::Column || m_kind == Kind::Bar) {
        if (!m_parts.bars[0] || !m_parts.bars[1]) return false;
        auto *categories = static_cast<QBarCategoryAxis *>(m_parts.category);
        if (categories->count() < rows) categories->setCategories(Places(rows));
        SetValues(m_parts.bars[0], next.down);
        SetValues(m_parts.bars[1], next.up);
        return true;
    }
    if (m_kind == Kind::Line || m_kind == Kind::Area) {
        if (!m_parts.lines[0] || !m_parts.lines[1]) return false;
        static_cast<QValueAxis *>(m_parts.category)->setRange(0, std::max(rows, CategoriesPerPage) - 1);
        m_parts.lines[0]->replace(Points(next.down));
        m_parts.lines[1]->replace(Points(next.up));
        return true;
    }
    return false;
}

void HistoryChart::Build()
{
    const Shown &next = *m_shown;
    const int rows = int(next.down.size());
    m_parts = {};
    QChart *c = chart();
    c->removeAllSeries();
    for (QAbstractAxis *axis : c->axes())
        c->removeAxis(axis), delete axis;

    auto value = [&next](int row, int column) { return (column == 1 ? next.down : next.up)[row]; };

    if (m_kind == Kind::Pie) {
        const char *names[] = {"Download", "Upload"};
        for (int s = 0; s < 2; ++s) {
            auto *pie = new QPieSeries;
            pie->setName(QString::fromLatin1(names[s]));
            for (int r = 0; r < rows; ++r)
                pie->append(next.labels[r], value(r, s + 1));
            pie->setPieSize(0.45);
            pie->setHorizontalPosition(s == 0 ? 0.27 : 0.73);
            c->addSeries(pie);
        }
        return;
    }

    auto *valueAxis = new QCategoryAxis;
    valueAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    SetRateRange(valueAxis, Top(next.down, next.up));
    m_parts.value = valueAxis;

    if (m_kind == Kind::Column || m_kind == Kind::Bar) {
        QAbstractBarSeries *bars = m_kind == Kind::Column
                                       ? static_cast<QAbstractBarSeries *>(new QBarSeries)
                                       : static_cast<QAbstractBarSeries *>(new QHorizontalBarSeries);
        auto *down = new QBarSet(QStringLiteral("Download"));
        auto *up = new QBarSet(QStringLiteral("Upload"));
        down->append(next.down);
        up->append(next.up);
        bars->append(down);
        bars->append(up);
        m_parts.bars[0] = down;
        m_parts.bars[1] = up;
        c->addSeries(bars);
        auto *categoryAxis = new QBarCategoryAxis;
        categoryAxis->append(Places(rows));
        categoryAxis->setTitleText(QStringLiteral("Time elapsed"));
        HideTickLabels(categoryAxis);
        m_parts.category = categoryAxis;
        const bool horizontal = m_kind == Kind::Bar;
        c->addAxis(categoryAxis, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
        c->addAxis(valueAxis, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
        bars->attachAxis(categoryAxis);
        bars->attachAxis(valueAxis);
        PlaceAxisCaptions(c);
        return;
    }

    auto *categoryAxis = new QValueAxis;
    categoryAxis->setTitleText(QStringLiteral("Time elapsed"));
    HideTickLabels(categoryAxis);
    categoryAxis->setRange(0, std::max(rows, CategoriesPerPage) - 1);
    m_parts.category = categoryAxis;
    c->addAxis(categoryAxis, Qt::AlignBottom);
    c->addAxis(valueAxis, Qt::AlignLeft);
    const char *names[] = {"Download", "Upload"};
    for (int s = 0; s < 2; ++s) {
        auto *line = new QLineSeries;
        line->setName(QString::fromLatin1(names[s]));
        line->replace(Points(s == 0 ? next.down : next.up));
        m_parts.lines[s] = line;
        if (m_kind == Kind::Area) {
            auto *area = new QAreaSeries(line);
            line->setParent(area); // the area series does not own its line
            area->setName(line->name());
            area->setOpacity(0.6);
            c->addSeries(area);
            area->attachAxis(categoryAxis);
            area->attachAxis(valueAxis);
        } else {
            c->addSeries(line);
            line->attachAxis(categoryAxis);
            line->attachAxis(valueAxis);
        }
    }
    PlaceAxisCaptions(c);
}
