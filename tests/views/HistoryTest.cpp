#include "HistoryChart.h"
#include "HistoryModels.h"

#include <QAbstractAxis>
#include <QAbstractBarSeries>
#include <QAbstractSeries>
#include <QBarSet>
#include <QLineSeries>
#include <QValueAxis>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <iterator>

TEST(SpeedHistory, SixtySamplesKeepCountingAndItemThreeIsNothing)
{
    TSpeedList speeds;
    EXPECT_EQ(speeds.Capacity(), 60);
    for (int i = 1; i <= 61; ++i)
        speeds.Add(TSpeed(speeds.Counter(), i, i * 2));
    ASSERT_EQ(speeds.Count(), 60);
    EXPECT_EQ(speeds.Items(0).Index(), 2);
    EXPECT_EQ(speeds.Items(59).Index(), 61);
    EXPECT_EQ(speeds.Counter(), 62);

    SpeedChartModel m;
    m.SetSource(&speeds);
    EXPECT_EQ(m.rowCount(), 60);
    EXPECT_EQ(m.index(0, 0).data().toInt(), 2);
    EXPECT_DOUBLE_EQ(m.index(0, 1).data().toDouble(), 2);
    EXPECT_DOUBLE_EQ(m.index(0, 2).data().toDouble(), 4);
    EXPECT_FALSE(m.index(0, 3).data().isValid());
    EXPECT_TRUE(m.setData(m.index(0, 0), QString(), Qt::EditRole));
    EXPECT_EQ(speeds.Items(0).Index(), 0);
    EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
    m.SetSource(nullptr);
    EXPECT_EQ(m.rowCount(), 0);
}

TEST(SessionHistory, NewestFirstAndThirtyAtMost)
{
    TSessionList list;
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(list.Insert(0, TSessionData{}), 0);
    EXPECT_EQ(list.Count(), 30);
    EXPECT_EQ(list.Items(0).Index, 31);
    EXPECT_EQ(list.Items(29).Index, 2);             // the oldest (1) fell off the end
    EXPECT_EQ(list.Insert(30, TSessionData{}), -1); // would drop itself
    EXPECT_EQ(list.Insert(-1, TSessionData{}), -1);
    EXPECT_TRUE(list.Delete(0));
    EXPECT_FALSE(list.Delete(30));
}

TEST(SessionHistory, RecordMapsToItsColumns)
{
    TSessionStatusRec rec{};
    rec.download_rate = 2048;
    rec.upload_rate = 1024;
    rec.payload_download_rate = 300;
    rec.payload_upload_rate = 400;
    rec.total_downloaded = qint64(5) << 32;
    rec.total_uploaded = 6;
    rec.total_payload_downloaded = 7;
    rec.total_payload_uploaded = 8;
    rec.redundant_bytes = 9;
    rec.failed_bytes = 10;
    rec.connected_peers = 11;
    rec.unchoked_peers = 12;
    rec.allowed_upload_slots = 13;
    rec.down_bandwidth_queue = 14;
    rec.up_bandwidth_queue = 15;
    rec.dht_nodes = 16;
    rec.dht_node_cache = 17;
    rec.dht_torrents = 18;
    rec.dht_global_nodes = qint64(19) << 32;
    SessionHistoryModel m;
    m.AddStatus(rec);
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.index(0, 0).data(Qt::EditRole).toInt(), 1);
    EXPECT_DOUBLE_EQ(m.index(0, 1).data(Qt::EditRole).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(m.index(0, 2).data(Qt::EditRole).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(m.index(0, 3).data(Qt::EditRole).toDouble(), 300); // as the engine reports it
    EXPECT_DOUBLE_EQ(m.index(0, 4).data(Qt::EditRole).toDouble(), 400);
    EXPECT_EQ(m.index(0, 5).data(Qt::EditRole).toLongLong(), qint64(5) << 32);
    for (int c = 6; c <= 18; ++c)
        EXPECT_EQ(m.index(0, c).data(Qt::EditRole).toLongLong(), c) << c;
    EXPECT_EQ(m.index(0, 19).data(Qt::EditRole).toLongLong(), qint64(19) << 32);
    EXPECT_FALSE(m.index(0, 20).data().isValid());
    EXPECT_TRUE(m.setData(m.index(0, 0), QVariant(), Qt::EditRole));
    EXPECT_EQ(m.index(0, 0).data(Qt::EditRole).toInt(), 0);

    for (int i = 0; i < 40; ++i)
        m.AddStatus(rec);
    EXPECT_EQ(m.rowCount(), 30);
    EXPECT_EQ(m.index(0, 0).data().toInt(), 41);
    EXPECT_EQ(SessionHistoryModel::Caption(7), "Payload Download");
    EXPECT_EQ(SessionHistoryModel::DefaultWidth(13), 120);
    EXPECT_TRUE(SessionHistoryModel::HiddenAtStart(0));
    EXPECT_FALSE(SessionHistoryModel::HiddenAtStart(1));
}

TEST(HistoryChart, EveryKindShowsDownloadAndUpload)
{
    TSpeedList speeds;
    for (int i = 0; i < 5; ++i)
        speeds.Add(TSpeed(speeds.Counter(), i, i + 1));
    SpeedChartModel model;
    model.SetSource(&speeds);
    HistoryChart chart(HistoryChart::Kind::Line);
    chart.SetModel(&model);
    using K = HistoryChart::Kind;
    for (K kind : {K::Area, K::Bar, K::Column, K::Line, K::Pie}) {
        chart.SetKind(kind);
        const auto series = chart.chart()->series();
        ASSERT_FALSE(series.isEmpty());
        if (kind == K::Pie) {
            ASSERT_EQ(series.size(), 2);
            EXPECT_EQ(series[0]->name(), "Download");
            EXPECT_EQ(series[1]->name(), "Upload");
            continue;
        }
        QStringList titles;
        for (QAbstractAxis *a : chart.chart()->axes()) {
            titles << a->titleText();
            if (a->titleText() == "Time elapsed") {
                // No tick labels show, and the caption keeps its room.
                EXPECT_EQ(a->labelsBrush().color().alpha(), 0);
                EXPECT_TRUE(a->isTitleVisible());
            }
        }
        EXPECT_TRUE(titles.contains("Time elapsed")) << int(kind);
        EXPECT_TRUE(titles.contains("KB/s")) << int(kind);
    }
    chart.SetCaption("<b>name</b>");
    EXPECT_EQ(chart.chart()->title(), "&lt;b&gt;name&lt;/b&gt;");
}

// A refresh that shows the same values keeps the chart as drawn; any new
// value, in any kind, is drawn.
TEST(HistoryChart, ARefreshRedrawsOnlyWhatChanged)
{
    TSpeedList speeds;
    for (int i = 0; i < 3; ++i)
        speeds.Add(TSpeed(speeds.Counter(), 0, 0));
    SpeedChartModel model;
    model.SetSource(&speeds);
    HistoryChart chart(HistoryChart::Kind::Line);
    chart.SetModel(&model);
    auto lastDownload = [&] {
        auto *line = qobject_cast<QLineSeries *>(chart.chart()->series().value(0));
        return line && line->count() > 0 ? line->at(line->count() - 1).y() : -1.0;
    };
    QAbstractSeries *drawn = chart.chart()->series().value(0);
    model.Refresh();
    chart.Rebuild();
    EXPECT_EQ(chart.chart()->series().value(0), drawn) << "the same zeros were drawn again";

    speeds.Add(TSpeed(speeds.Counter(), 7, 1));
    model.Refresh();
    chart.Rebuild();
    EXPECT_DOUBLE_EQ(lastDownload(), 7);

    // The same values in another kind are drawn in that kind.
    chart.SetKind(HistoryChart::Kind::Pie);
    ASSERT_EQ(chart.chart()->series().size(), 2);
    EXPECT_EQ(chart.chart()->series()[0]->type(), QAbstractSeries::SeriesTypePie);
    chart.SetKind(HistoryChart::Kind::Line);
    EXPECT_DOUBLE_EQ(lastDownload(), 7);
}

// Bars take new values, fewer or more of them, into the sets already drawn,
// on axes that stay put.
TEST(HistoryChart, BarsFollowTheHistoryInPlace)
{
    TSpeedList speeds;
    SpeedChartModel model;
    model.SetSource(&speeds);
    for (HistoryChart::Kind kind : {HistoryChart::Kind::Column, HistoryChart::Kind::Bar}) {
        speeds.Clear();
        model.Refresh();
        HistoryChart chart(kind);
        chart.SetModel(&model);
        const QList<QAbstractAxis *> axes = chart.chart()->axes();
        auto sets = [&] { return qobject_cast<QAbstractBarSeries *>(chart.chart()->series().value(0))->barSets(); };
        ASSERT_EQ(sets().size(), 2);
        for (int i = 1; i <= 4; ++i) {
            speeds.Add(TSpeed(speeds.Counter(), 10 * i, i));
            model.Refresh();
            chart.Rebuild();
            ASSERT_EQ(sets()[0]->count(), speeds.Count());
            EXPECT_DOUBLE_EQ(sets()[0]->at(speeds.Count() - 1), 10 * i);
            EXPECT_DOUBLE_EQ(sets()[1]->at(speeds.Count() - 1), i);
        }
        speeds.Delete(0);
        model.Refresh();
        chart.Rebuild();
        ASSERT_EQ(sets()[0]->count(), 3);
        EXPECT_DOUBLE_EQ(sets()[0]->at(0), 20);
        EXPECT_EQ(chart.chart()->axes(), axes) << "the axes were built again";
        for (QAbstractAxis *a : axes)
            if (a->titleText() == "KB/s") EXPECT_DOUBLE_EQ(static_cast<QValueAxis *>(a)->max(), 40 * 1.1);
    }
}

namespace {
// Counts the focus and activation events that reach objects other than
// widgets: Qt puts every pending tool tip to sleep on any of them.
class TTipSleepers : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto t = event->type();
        if (!watched->isWidgetType() && !watched->isWindowType() &&
            (t == QEvent::FocusIn || t == QEvent::FocusOut || t == QEvent::ActivationChange))
            ++count;
        return false;
    }
};
} // namespace

// A chart on screen in the active window takes new values at every refresh
// without sending focus or activation events through the program, which
// would take the tool tip away from under a resting pointer each second.
TEST(HistoryChart, NewValuesInTheActiveWindowLeaveToolTipsAlone)
{
    using K = HistoryChart::Kind;
    for (K kind : {K::Column, K::Bar, K::Line, K::Area}) {
        TSpeedList speeds;
        SpeedChartModel model;
        model.SetSource(&speeds);
        // As in the window: the chart shows, another widget has the focus.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *edit = new QLineEdit(&window);
        auto *chart = new HistoryChart(kind, &window);
        layout->addWidget(edit);
        layout->addWidget(chart);
        chart->SetModel(&model);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << int(kind);
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        TTipSleepers sleepers;
        qApp->installEventFilter(&sleepers);
        for (int i = 1; i <= 4; ++i) {
            speeds.Add(TSpeed(speeds.Counter(), 10 * i, i));
            model.Refresh();
            chart->Rebuild();
            QCoreApplication::processEvents();
        }
        qApp->removeEventFilter(&sleepers);
        EXPECT_EQ(sleepers.count, 0) << int(kind);
    }
}
