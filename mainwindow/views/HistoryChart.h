#pragma once
// A rate chart over a history model (column 0 the sample number, 1 download,
// 2 upload): two series "Download" and "Upload", the category axis "Time
// elapsed" without tick labels, the value axis "KB/s". The series are rebuilt
// from the model after each change: there are at most 60 points.
#include <QAbstractItemModel>
#include <QChartView>
#include <QPointer>
#include <QStringList>
#include <QValueAxis>
#include <optional>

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
    QAbstractItemModel *Model() const { return m_model; }
    void SetKind(Kind kind);
    Kind CurrentKind() const { return m_kind; }
    // The caption over the chart (the selected torrent's name), plain text.
    void SetCaption(const QString &caption);
    // Rebuilds now instead of at the next turn of the event loop.
    void Rebuild();

protected:
    void changeEvent(QEvent *event) override;

private:
    void ScheduleRebuild();
    void FollowPalette();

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
    // The axes of the kind shown (none for the pies).
    QPointer<QValueAxis> m_valueAxis;
    QPointer<QAbstractAxis> m_timeAxis;
};
