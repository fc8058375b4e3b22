// The bandwidth scheduler window: title, rates, the grid it loads and saves,
// the schedule timer around it, and closing by any way.
#include "BandwidthMgrUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Fixture
{
    TSchedulerSettingsObj scheduler;
    TSessionParamsObj session;
    QStringList timerCalls;

    TBandwidthMgrForm *Open(int language = 0)
    {
        TSchedulerTimerHooks hooks;
        hooks.RunOnce = [this] { timerCalls << "run"; };
        return new TBandwidthMgrForm(&scheduler, &session, hooks, language);
    }
};

TEST(BandwidthMgrForm, TitleShowsTheGlobalLimitsInKilobytes)
{
    Fixture f;
    f.session.download_limit = 102400;
    f.session.upload_limit = -1;
    EXPECT_EQ(TBandwidthMgrForm::TitleText(f.scheduler, f.session, 0),
              "Bandwidth Scheduler - Global download and upload limits (100 KB/s - 0 KB/s)");
    f.scheduler.Enabled = true;
    f.scheduler.SessionDownloadRate = 2047;
    f.scheduler.SessionUploadRate = 51200;
    EXPECT_EQ(TBandwidthMgrForm::TitleText(f.scheduler, f.session, 1),
              "Gestionnaire de bande passante - Global download and upload limits (1 KB/s - 50 KB/s)");
    QPointer<TBandwidthMgrForm> form = f.Open();
    EXPECT_EQ(form->windowTitle(),
              "Bandwidth Scheduler - Global download and upload limits (1 KB/s - 50 KB/s)");
    EXPECT_EQ(TBandwidthMgrForm::Instance(), form.data());
    delete form;
    EXPECT_EQ(TBandwidthMgrForm::Instance(), nullptr);
}

TEST(BandwidthMgrForm, ClockUsesEnglishDayNames)
{
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(TBandwidthMgrForm::ClockText(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7))),
              "Monday, 09:05:07");
    Fixture f;
    auto *form = f.Open();
    form->Now = [] { return QDateTime(QDate(2026, 12, 20), QTime(23, 59, 59)); };
    form->ThreadedTimer1Timer();
    EXPECT_EQ(form->cxLabel15->text(), "Sunday, 23:59:59");
    QLocale::setDefault(old);
    delete form;
}

TEST(BandwidthMgrForm, EmptyScheduleOpensAsTheDefaultAndEachEditIsStoredAtOnce)
{
    Fixture f;
    f.scheduler.Enabled = true;
    QPointer<TBandwidthMgrForm> form = f.Open();
    EXPECT_TRUE(f.timerCalls.isEmpty()) << "the schedule timer keeps running while the window is open";
    EXPECT_EQ(form->Cells(), TSchedulerSettingsObj::DefaultGrid());
    EXPECT_TRUE(f.scheduler.SchedulerCellColors.isEmpty()) << "opening alone stores nothing";
    form->show();
    form->DrawGrid1->SelectCell(0, 6); // Sunday 00:00: unlimited -> limited
    TSchedulerSettingsObj::TGrid edited = TSchedulerSettingsObj::DefaultGrid();
    edited[0][6] = TSchedulerSettingsObj::LimitedColor;
    EXPECT_EQ(f.scheduler.SchedulerCellColors, TSchedulerSettingsObj::GridText(edited));
    EXPECT_EQ(f.timerCalls, QStringList{"run"});
    form->Button1->click();
    EXPECT_EQ(f.scheduler.SchedulerCellColors, TSchedulerSettingsObj::GridText(edited));
    EXPECT_EQ(f.timerCalls, (QStringList{"run", "run"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "freed on close";
    EXPECT_EQ(TBandwidthMgrForm::Instance(), nullptr);
}

TEST(BandwidthMgrForm, OpeningAndClosingAnEmptyOrShortScheduleStoresTheDefaultPatternItShowed)
{
    const QString defaultText = TSchedulerSettingsObj::GridText(TSchedulerSettingsObj::DefaultGrid());
    for (const QString &text : {QString(), QString("1,2,3"), defaultText.section(',', 0, 5)}) {
        SCOPED_TRACE(text.left(40).toStdString());
        Fixture f;
        f.scheduler.Enabled = true;
        f.scheduler.SchedulerCellColors = text;
        QPointer<TBandwidthMgrForm> form = f.Open();
        form->show();
        EXPECT_EQ(form->Cells(), TSchedulerSettingsObj::DefaultGrid());
        form->Button1->click();
        EXPECT_EQ(f.scheduler.SchedulerCellColors, defaultText);
        EXPECT_EQ(f.timerCalls, QStringList{"run"});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull());
    }
}

TEST(BandwidthMgrForm, EveryWayOfClosingKeepsTheCellsAndRunsTheScheduleOnce)
{
    for (const char *how : {"button", "close", "escape"}) {
        SCOPED_TRACE(how);
        Fixture f;
        f.scheduler.Enabled = true;
        QPointer<TBandwidthMgrForm> form = f.Open();
        form->show();
        form->DrawGrid1->SelectCell(0, 6); // Sunday 00:00: unlimited -> limited
        f.timerCalls.clear();
        const QString how_ = QString::fromLatin1(how);
        if (how_ == "button")
            form->Button1->click();
        else if (how_ == "close")
            form->close();
        else
            QTest::keyClick(form, Qt::Key_Escape);
        EXPECT_EQ(f.scheduler.Grid()[0][6], TSchedulerSettingsObj::LimitedColor);
        EXPECT_EQ(f.timerCalls, QStringList{"run"});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(f.timerCalls.size(), 1);
    }
}

TEST(BandwidthMgrForm, RatesAreStoredInBytesAndNeverBelowZero)
{
    Fixture f;
    f.scheduler.Enabled = true;
    f.scheduler.LimitDownloadRate = 3000;
    f.scheduler.LimitUploadRate = 600 * 1024;
    auto *form = f.Open();
    EXPECT_EQ(form->cxSpinEdit1->value(), 2);
    EXPECT_EQ(form->cxSpinEdit2->value(), 500);
    EXPECT_EQ(f.scheduler.LimitUploadRate, 600 * 1024) << "opening writes nothing";
    EXPECT_EQ(form->cxSpinEdit1->text(), "2 KB/s");
    form->cxSpinEdit2->setValue(500);
    form->cxSpinEdit2->setValue(499);
    form->cxSpinEdit2->setValue(500);
    EXPECT_EQ(f.scheduler.LimitUploadRate, 512000);

    form->cxSpinEdit1->selectAll();
    QTest::keyClicks(form->cxSpinEdit1, "-5");
    form->cxSpinEdit1->interpretText();
    EXPECT_EQ(form->cxSpinEdit1->value(), 0);
    EXPECT_EQ(f.scheduler.LimitDownloadRate, 0);
    // Left and right step by ten.
    QTest::keyClick(form->cxSpinEdit1, Qt::Key_Right);
    EXPECT_EQ(f.scheduler.LimitDownloadRate, 10 * 1024);
    QTest::keyClick(form->cxSpinEdit1, Qt::Key_Up);
    EXPECT_EQ(form->cxSpinEdit1->value(), 11);
    QTest::keyClick(form->cxSpinEdit1, Qt::Key_Left);
    EXPECT_EQ(form->cxSpinEdit1->value(), 1);
    delete form;
}

TEST(BandwidthMgrForm, TheSwitchGreysTheGridAndPatternsStillApply)
{
    Fixture f;
    f.scheduler.Enabled = false;
    auto *form = f.Open();
    EXPECT_FALSE(form->cxCheckBox1->isChecked());
    EXPECT_FALSE(form->DrawGrid1->isEnabled());
    EXPECT_FALSE(form->DrawGrid1->Colored());
    EXPECT_FALSE(form->cxSpinEdit1->isEnabled());
    form->cxComboBox1->setCurrentIndex(4);
    form->cxComboBox1PropertiesCloseUp();
    EXPECT_EQ(form->cxComboBox1->currentIndex(), 0);
    EXPECT_EQ(form->Cells()[8][2], TSchedulerSettingsObj::PausedColor);
    form->cxCheckBox1->click();
    EXPECT_TRUE(f.scheduler.Enabled);
    EXPECT_TRUE(form->DrawGrid1->Colored());
    EXPECT_TRUE(form->cxSpinEdit1->isEnabled());
    form->show();
    const int cell = form->DrawGrid1->CellSize();
    QTest::mouseClick(form->DrawGrid1, Qt::LeftButton, {}, QPoint(9 * cell + 3, 0 * cell + 3));
    EXPECT_EQ(form->Cells()[9][0], TSchedulerSettingsObj::UnlimitedColor);
    EXPECT_EQ(form->cxLabel4->text(), "Monday, 09:00 - 09:59");
    form->cxCheckBox1->click();
    EXPECT_FALSE(f.scheduler.Enabled);
    EXPECT_EQ(form->cxLabel4->text(), "");
    EXPECT_EQ(form->DrawGrid1->CurrentColumn(), -1);
    delete form;
}

} // namespace

// Each day's label stands beside its own row of the grid, and each hour has
// its caption over its own column.
TEST(BandwidthMgrForm, DayLabelsSitOnTheirRowsAndHoursHaveCaptions)
{
    Fixture f;
    f.scheduler.Enabled = true;
    QPointer<TBandwidthMgrForm> form = f.Open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    TScheduleGrid *grid = form->DrawGrid1;
    const int cell = grid->CellSize();
    const QPoint gridTopLeft = grid->mapTo(form, QPoint(0, 0));

    ASSERT_EQ(form->DayLabels.size(), 7);
    const char *const days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int row = 0; row < 7; ++row) {
        SCOPED_TRACE(days[row]);
        QLabel *label = form->DayLabels[row];
        EXPECT_EQ(label->text(), days[row]);
        EXPECT_TRUE(label->isVisible());
        const QRect r(label->mapTo(form, QPoint(0, 0)), label->size());
        EXPECT_GE(r.center().y(), gridTopLeft.y() + row * cell);
        EXPECT_LT(r.center().y(), gridTopLeft.y() + (row + 1) * cell);
        EXPECT_LE(r.right(), gridTopLeft.x()); // beside the grid, not over it
    }

    ASSERT_EQ(form->HourLabels.size(), 24);
    for (int hour = 0; hour < 24; ++hour) {
        SCOPED_TRACE(hour);
        QLabel *label = form->HourLabels[hour];
        EXPECT_EQ(label->text(), QString::asprintf("%02d", hour));
        EXPECT_TRUE(label->isVisible());
        const QRect r(label->mapTo(form, QPoint(0, 0)), label->size());
        EXPECT_GE(r.center().x(), gridTopLeft.x() + hour * cell);
        EXPECT_LT(r.center().x(), gridTopLeft.x() + (hour + 1) * cell);
        EXPECT_LE(r.bottom(), gridTopLeft.y()); // above the grid
    }
    // They follow "Enable" as the day labels do.
    form->cxCheckBox1->setChecked(false);
    EXPECT_FALSE(form->HourLabels[0]->isEnabled());
    EXPECT_FALSE(form->DayLabels[0]->isEnabled());
    form->cxCheckBox1->setChecked(true);
    EXPECT_TRUE(form->HourLabels[23]->isEnabled());
    delete form;
}
