#pragma once
// A rate chart over a history model (column 0 the sample number, 1 download,
// 2 upload): two series "Download" and "Upload", the category axis "Time
// elapsed" without tick labels, the value axis with rates written as the
// list writes them, captioned with the unit of its highest tick. After each change of
// the model the drawn series take the new values in place; only a new kind
// builds the chart anew.
#include <QAbstractItemModel>
#include <QChartView>
#include <QPointer>
#include <QStringList>
#include <optional>

class QAbstractAxis;
class QBarSet;
class QCategoryAxis;
class QLineSeries;
class QValueAxis;

class HistoryChart : public QChartView
{
    Q_OBJECT
public:
    enum class Kind
    {
        Area,
        Bar,
        Column,
        Line,
        Pie
    };
    static constexpr int CategoriesPerPage = 60;

    HistoryChart(Kind kind, QWidget *parent = nullptr);

    void SetModel(QAbstractItemModel *model);
    // The model's columns of the two series (1 and 2 unless told) and the factor
    // that makes their values KB/s.
    void SetSeriesColumns(int down, int up, double toKBs);
    QAbstractItemModel *Model() const { return m_model; }
    void SetKind(Kind kind);
    Kind CurrentKind() const { return m_kind; }
    // The caption over the chart (the selected torrent's name), plain text.
    void SetCaption(const QString &caption);
    // Rebuilds now instead of at the next turn of the event loop.
    void Rebuild();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ScheduleRebuild();
    int m_downColumn = 1, m_upColumn = 2;
    double m_toKBs = 1.0;
    void FollowPalette();
    // Builds the chart of m_shown from nothing.
    void Build();
    // Gives the drawn chart m_shown's values; false when it has no parts to
    // take them (a pie, or nothing drawn yet).
    bool Update();

    // What the chart shows; a refresh that would show the same (an idle
    // session adds zeros to zeros) keeps the chart as it is.
    struct Shown
    {
        Kind kind;
        QList<double> down, up;
        QStringList labels; // slice and bar names
        bool operator==(const Shown &) const = default;
    };

    QPointer<QAbstractItemModel> m_model;
    Kind m_kind;
    bool m_pending = false;
    std::optional<Shown> m_shown;
    // The drawn chart's parts a refresh changes: building the axes again
    // (their captions' and labels' text layout) costs far more than the
    // values, and an idle window refreshes every second.
    struct Parts
    {
        QCategoryAxis *value = nullptr;
        QAbstractAxis *category = nullptr;
        QBarSet *bars[2] = {};
        QLineSeries *lines[2] = {};
    } m_parts;
};
