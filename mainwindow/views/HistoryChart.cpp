#include "HistoryChart.h"

#include "ViewsCommon.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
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
    Rebuild();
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
    if (m_timeAxis) HideTickLabels(m_timeAxis);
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
        next.down << m_model->index(r, 1).data().toDouble();
        next.up << m_model->index(r, 2).data().toDouble();
        if (m_kind == Kind::Pie || m_kind == Kind::Column || m_kind == Kind::Bar)
            next.labels << m_model->index(r, 0).data().toString();
    }
    if (m_shown == next) return;
    const bool sameKind = m_shown && m_shown->kind == next.kind;
    m_shown = next;

    QChart *c = chart();
    c->removeAllSeries();
    // The axes stay while the kind does: a removed axis leaves its captions
    // in the scene until the event loop deletes them, at the chart's corner.
    if (!sameKind) {
        for (QAbstractAxis *axis : c->axes())
            c->removeAxis(axis), delete axis;
        m_valueAxis = nullptr;
        m_timeAxis = nullptr;
    }

    auto value = [&next](int row, int column) { return (column == 1 ? next.down : next.up)[row]; };
    double top = 1;
    for (int r = 0; r < rows; ++r)
        top = std::max({top, value(r, 1), value(r, 2)});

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

    const bool bars = m_kind == Kind::Column || m_kind == Kind::Bar;
    const bool horizontal = m_kind == Kind::Bar;
    if (!m_valueAxis) {
        m_valueAxis = new QValueAxis;
        m_valueAxis->setTitleText(QStringLiteral("KB/s"));
        if (bars) {
            m_timeAxis = new QBarCategoryAxis;
        } else {
            m_timeAxis = new QValueAxis;
        }
        m_timeAxis->setTitleText(QStringLiteral("Time elapsed"));
        HideTickLabels(m_timeAxis);
        c->addAxis(m_timeAxis, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
        c->addAxis(m_valueAxis, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    }
    m_valueAxis->setRange(0, top * 1.1);

    if (bars) {
        QAbstractBarSeries *series = m_kind == Kind::Column
                                         ? static_cast<QAbstractBarSeries *>(new QBarSeries)
                                         : static_cast<QAbstractBarSeries *>(new QHorizontalBarSeries);
        auto *down = new QBarSet(QStringLiteral("Download"));
        auto *up = new QBarSet(QStringLiteral("Upload"));
        for (int r = 0; r < rows; ++r) {
            *down << value(r, 1);
            *up << value(r, 2);
        }
        series->append(down);
        series->append(up);
        c->addSeries(series);
        // An axis without categories is never laid out, and its caption
        // would stay at the chart's corner.
        QStringList categories = next.labels;
        if (categories.isEmpty()) categories << QStringLiteral(" ");
        static_cast<QBarCategoryAxis *>(m_timeAxis.data())->setCategories(categories);
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_valueAxis);
        PlaceAxisCaptions(c);
        return;
    }

    static_cast<QValueAxis *>(m_timeAxis.data())->setRange(0, std::max(rows, CategoriesPerPage) - 1);
    const char *names[] = {"Download", "Upload"};
    for (int s = 0; s < 2; ++s) {
        auto *line = new QLineSeries;
        line->setName(QString::fromLatin1(names[s]));
        for (int r = 0; r < rows; ++r)
            line->append(r, value(r, s + 1));
        if (m_kind == Kind::Area) {
            auto *area = new QAreaSeries(line);
            line->setParent(area); // the area series does not own its line
            area->setName(line->name());
            area->setOpacity(0.6);
            c->addSeries(area);
            area->attachAxis(m_timeAxis);
            area->attachAxis(m_valueAxis);
        } else {
            c->addSeries(line);
            line->attachAxis(m_timeAxis);
            line->attachAxis(m_valueAxis);
        }
    }
    PlaceAxisCaptions(c);
}
