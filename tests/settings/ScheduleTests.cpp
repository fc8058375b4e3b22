// The weekly schedule text: its default grid and its tolerance of bad input.
#include "CommaText.h"
#include "settings/SettingsObjectsUnit.h"

#include <gtest/gtest.h>

namespace {
using S = TSchedulerSettingsObj;
// Days are counted from Monday as 0, so Saturday is 5.
constexpr int Monday = 0, Saturday = 5;

// Builds a schedule text of the given numbers of days and hours, each day being a comma text of
// hour values nested in the outer comma text.
QString Days(int days, int hours, const QString &value = QString::number(S::PausedColor))
{
    QStringList d;
    for (int i = 0; i < days; ++i) {
        QStringList h;
        for (int j = 0; j < hours; ++j)
            h.append(value);
        d.append(CommaText::Join(h));
    }
    return CommaText::Join(d);
}
} // namespace

TEST(SettingsSchedule, DefaultGridIsLimitedOnWorkdayDaytime)
{
    // The grid is indexed by hour first, then day: Limited from 6 up to but not including 18 on
    // days 0 to 4, and Unlimited otherwise.
    const S::TGrid grid = S::DefaultGrid();
    for (int hour = 0; hour < 24; ++hour)
        for (int day = 0; day < 7; ++day)
            EXPECT_EQ(grid[hour][day],
                      (day < 5 && hour >= 6 && hour < 18) ? S::LimitedColor : S::UnlimitedColor)
                << day << " " << hour;
}

TEST(SettingsSchedule, ShortOrEmptyTextGivesTheDefault)
{
    // Too few days, too few hours, words with no day structure, and broken quotes all fall back to
    // the whole default grid.
    const QString cases[] = {QString(),   QStringLiteral("   "),     Days(6, 24),
                             Days(7, 23), QStringLiteral("garbage"), QStringLiteral("\"1,2\",\"")};
    for (const QString &text : cases) {
        S sched;
        sched.SchedulerCellColors = text;
        EXPECT_EQ(sched.Grid(), S::DefaultGrid()) << text.toStdString();
        // These four checks mark the edges of the limited window: Saturday, hour 5 and hour 18 are
        // outside it.
        EXPECT_EQ(sched.StateAt(Monday, 8), TScheduleState::Limited);
        EXPECT_EQ(sched.StateAt(Saturday, 8), TScheduleState::Unlimited);
        EXPECT_EQ(sched.StateAt(Monday, 5), TScheduleState::Unlimited);
        EXPECT_EQ(sched.StateAt(Monday, 18), TScheduleState::Unlimited);
    }
}

TEST(SettingsSchedule, NonNumberIsUnlimitedForThatHourOnly)
{
    S sched;
    S::TGrid grid;
    for (auto &row : grid)
        row.fill(S::PausedColor);
    grid[8][Monday] = 0; // replaced below by a non-number
    QString text = S::GridText(grid);
    QStringList days = CommaText::Split(text);
    // The text lists days on the outside and hours inside, the reverse of the grid's hour-then-day
    // order, so Monday's hour 8 is monday[8].
    QStringList monday = CommaText::Split(days[0]);
    monday[8] = QStringLiteral("oops");
    days[0] = CommaText::Join(monday);
    // The added blanks around the text are tolerated as well.
    sched.SchedulerCellColors = "  " + CommaText::Join(days) + "  ";
    // Only the hour with the bad value becomes Unlimited; the hours around it keep Paused.
    EXPECT_EQ(sched.StateAt(Monday, 8), TScheduleState::Unlimited);
    EXPECT_EQ(sched.StateAt(Monday, 9), TScheduleState::Paused);
    EXPECT_EQ(sched.StateAt(Monday, 7), TScheduleState::Paused);
    EXPECT_EQ(sched.StateAt(Saturday, 8), TScheduleState::Paused);
}

TEST(SettingsSchedule, GridTextRoundTripsAsSevenDaysOf24)
{
    S::TGrid grid = S::DefaultGrid();
    grid[23][6] = S::PausedColor;
    grid[0][0] = S::PausedColor;
    S sched;
    sched.SetGrid(grid);
    EXPECT_EQ(sched.Grid(), grid);
    const QStringList days = CommaText::Split(sched.SchedulerCellColors);
    ASSERT_EQ(days.size(), 7);
    for (const QString &day : days)
        EXPECT_EQ(CommaText::Split(day).size(), 24);
    EXPECT_EQ(sched.StateAt(6, 23), TScheduleState::Paused);
    // Monday is quoted because it contains commas. Its first value is hour 0, set to PausedColor
    // above, and its second is hour 1 from the default.
    EXPECT_TRUE(sched.SchedulerCellColors.startsWith("\"13421721,10053120,"));
}
