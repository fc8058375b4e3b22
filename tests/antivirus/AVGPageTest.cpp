// The anti-virus page's editors, the scan run's choice of targets, the reply
// texts and the threat dialog, on real widgets.
#include "AVGModulePage.h"
#include "AVGScanUnit.h"
#include "AVGSettingsUnit.h"
#include "AVGTestSupport.h"
#include "AVGThreatDlgUnit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(AVGModulePageFill, ShowsTheSettingsWithoutWritingAny)
{
    // Runs the same checks with UseDefault on and off; in both cases Fill must only display
    // values.
    for (bool useDefault : {true, false}) {
        SCOPED_TRACE(useDefault);
        TAVGSettingsObj s;
        s.UseDefault = useDefault;
        // 45 minutes in milliseconds; the editor shows 45.
        s.Interval = 45 * 60000;
        s.sp = 3;
        s.dd = 2;
        s.r = true;
        s.rd = 7;
        s.max = 100;
        s.maxsize = 5 * 1024 * 1024;
        s.LastScan = QStringLiteral("2026-12-01 10:00:00");
        TAVGModulePage page(s);
        page.Fill();
        EXPECT_EQ(page.intervalEdit()->value(), 45);
        // The priority buttons' parent and the archive box are enabled only while UseDefault is
        // off.
        EXPECT_EQ(page.priorityGroup()->button(0)->parentWidget()->isEnabled(), !useDefault);
        EXPECT_EQ(page.archiveBox()->isEnabled(), !useDefault);
        // With UseDefault on, the editors show fixed defaults whatever the settings hold: priority
        // id 1, detection id 0, option items 0, 1, 2, 14 and 17 checked, and a size of 0.
        if (useDefault) {
            EXPECT_EQ(page.priorityGroup()->checkedId(), 1);
            EXPECT_EQ(page.detectionGroup()->checkedId(), 0);
            for (int i = 0; i < 18; ++i)
                EXPECT_EQ(page.optionItem(i)->isChecked(), i == 0 || i == 1 || i == 2 || i == 14 || i == 17)
                    << i;
            EXPECT_EQ(page.maxSizeEdit()->value(), 0);
        } else {
            EXPECT_EQ(page.priorityGroup()->checkedId(), 0);
            EXPECT_EQ(page.detectionGroup()->checkedId(), 1);
            EXPECT_TRUE(page.optionItem(3)->isChecked());
            EXPECT_FALSE(page.optionItem(17)->isChecked());
            EXPECT_EQ(page.maxSizeEdit()->value(), 5);
            EXPECT_EQ(page.depthEdit()->value(), 7);
        }
        // Nothing was stored by showing it.
        EXPECT_EQ(s.sp, 3);
        EXPECT_EQ(s.dd, 2);
        EXPECT_TRUE(s.r);
        EXPECT_EQ(s.rd, 7);
        EXPECT_EQ(s.max, 100);
        EXPECT_EQ(s.maxsize, 5 * 1024 * 1024);
        EXPECT_EQ(s.Interval, 45 * 60000);
    }
}

// Sets the spin box's text and makes it parse that text, as if the user had typed it, so the
// editor's own text parsing is exercised.
void Type(QAbstractSpinBox *edit, const QString &text)
{
    edit->findChild<QLineEdit *>()->setText(text);
    edit->interpretText();
}

TEST(AVGModulePageEditors, StoreWhatTheyShowInTheSettingsUnits)
{
    TAVGSettingsObj s;
    s.UseDefault = false;
    TAVGModulePage page(s);
    page.Fill();
    // The signal's first argument follows the auto-scan check box and its second is the interval
    // in milliseconds.
    QSignalSpy timer(&page, &TAVGModulePage::scanTimerChanged);

    // Each edit is stored at once: 45 minutes become 2700000 ms, and the same value is signalled.
    page.intervalEdit()->setValue(45);
    EXPECT_EQ(s.Interval, 2700000);
    ASSERT_FALSE(timer.isEmpty());
    EXPECT_EQ(timer.last().at(1).toInt(), 2700000);
    // Text without a number gives 10, which is stored as 600000 ms.
    Type(page.intervalEdit(), QStringLiteral("abc min"));
    EXPECT_EQ(page.intervalEdit()->value(), 10);
    EXPECT_EQ(s.Interval, 600000);

    page.maxSizeEdit()->setValue(5);
    EXPECT_EQ(s.maxsize, 5242880);
    // The number is still found when it follows the unit: "MB 3" stores 3 MiB.
    Type(page.maxSizeEdit(), QStringLiteral("MB 3"));
    EXPECT_EQ(s.maxsize, 3 * 1048576);
    // Even the editor's maximum is stored as a positive byte count.
    page.maxSizeEdit()->setValue(page.maxSizeEdit()->maximum());
    EXPECT_GT(qint64(s.maxsize), 0); // never wraps into "no limit"

    // Priority buttons 0, 1 and 2 store sp 3, 2 and 1, the reverse of their order.
    const int stored[] = {3, 2, 1};
    for (int i = 0; i < 3; ++i) {
        page.priorityGroup()->button(i)->click();
        EXPECT_EQ(s.sp, stored[i]);
    }
    page.detectionGroup()->button(1)->click();
    EXPECT_EQ(s.dd, 2);

    // Turning auto scan off disables the interval editor and signals false.
    page.scanCheckBox()->setChecked(false);
    EXPECT_FALSE(s.AutoScan);
    EXPECT_FALSE(page.intervalEdit()->isEnabled());
    EXPECT_FALSE(timer.last().at(0).toBool());
}

TEST(AVGModulePageEditors, UseDefaultResetsTheOptionsAndLeavingItRestoresTheEditors)
{
    TAVGSettingsObj s;
    s.UseDefault = false;
    s.sp = 3;
    s.dd = 2;
    s.r = s.b = s.ar = true;
    s.rd = 9;
    s.max = 50;
    s.maxsize = 2 * 1048576;
    TAVGModulePage page(s);
    page.Fill();

    // Item 17 switches UseDefault on and resets the stored options to the defaults checked here,
    // with all three numbers at 0.
    page.optionItem(17)->click();
    EXPECT_TRUE(s.UseDefault);
    EXPECT_EQ(s.sp, 2);
    EXPECT_EQ(s.dd, 1);
    EXPECT_EQ(std::make_tuple(s.u, s.h, s.m, s.r, s.b, s.ar, s.d),
              std::make_tuple(true, true, true, false, false, false, true));
    EXPECT_EQ(std::make_tuple(s.rd, s.max, s.maxsize), std::make_tuple(0, 0, 0));
    EXPECT_FALSE(page.archiveBox()->isEnabled());

    // Switching it off again enables the editors, which now show the reset values: sp 2 as
    // priority id 1, not the 3 stored before.
    page.optionItem(17)->click();
    EXPECT_FALSE(s.UseDefault);
    EXPECT_TRUE(page.archiveBox()->isEnabled());
    EXPECT_TRUE(page.optionItem(3)->isEnabled());
    EXPECT_EQ(page.priorityGroup()->checkedId(), 1); // sp 2 after the reset
}

TEST(AVGModulePageLog, TheLogTabShowsTheEngineLogOnlyWhileTheWindowAllows)
{
    TAVGSettingsObj s;
    TAVGModulePage page(s);
    page.logFile = avtest::Folder(QStringLiteral("logs")) + QStringLiteral("/bw_avgsdk.log");
    ASSERT_TRUE(avtest::WriteFile(page.logFile, "scan started\nscan ended\n"));
    bool allowed = false;
    // Every tab change asks this callback; while it returns false the page stays on tab 0.
    page.canChangeTab = [&] { return allowed; };
    page.pages()->setCurrentIndex(1);
    EXPECT_EQ(page.pages()->currentIndex(), 0);
    allowed = true;
    page.pages()->setCurrentIndex(1);
    // Entering the log tab reads the log file into the memo, and leaving the tab empties it again.
    EXPECT_EQ(page.logMemo()->toPlainText(), QStringLiteral("scan started\nscan ended\n"));
    page.pages()->setCurrentIndex(0);
    EXPECT_TRUE(page.logMemo()->toPlainText().isEmpty());
}

TEST(AVGScanPlan, ScansOnlySettledTorrentsInsideTheirOwnFolder)
{
    const QString save = avtest::Folder(QStringLiteral("downloads"));
    avtest::Folder(QStringLiteral("downloads/Album"));
    ASSERT_TRUE(avtest::WriteFile(save + QStringLiteral("/movie.iso"), "x"));
    ASSERT_TRUE(
        avtest::WriteFile(avtest::Folder(QStringLiteral("outside")) + QStringLiteral("/secret"), "x"));
    struct Row
    {
        const char *hash;
        bool hasStatus;
        int paused, state;
        QString name;
    };
    // Album is a folder and movie.iso a file under the save path; the other names are missing or
    // try to leave the save path.
    const QList<Row> rows = {
        {"folder", true, 0, 3, QStringLiteral("Album")},
        {"file", true, 0, 5, QStringLiteral("movie.iso")},
        {"paused", true, 1, 1, QStringLiteral("movie.iso")},
        {"finished", true, 0, 4, QStringLiteral("Album")},
        {"checking", true, 0, 1, QStringLiteral("Album")},
        {"allocating", true, 0, 7, QStringLiteral("Album")},
        {"nostatus", false, 1, 5, QStringLiteral("Album")},
        {"missing", true, 0, 5, QStringLiteral("gone")},
        {"empty", true, 0, 5, QString()},
        {"dotdot", true, 0, 5, QStringLiteral("..")},
        {"escape", true, 0, 5, QStringLiteral("../outside")},
        {"backslash", true, 0, 5, QStringLiteral("..\\x")},
    };
    QList<TAVGScanCandidate> candidates;
    for (const Row &r : rows)
        candidates.append({QString::fromLatin1(r.hash), r.hasStatus, r.paused, r.state, save, r.name});
    // Only four rows are kept, in input order, and the folder flag matches what each name is on
    // disk.
    const QList<TAVGScanTarget> plan = PlanAVGScan(candidates);
    QStringList got;
    for (const TAVGScanTarget &t : plan)
        got << t.infoHash + (t.folder ? QStringLiteral(":dir") : QStringLiteral(":file"));
    EXPECT_EQ(got, (QStringList{"folder:dir", "file:file", "paused:file", "finished:dir"}));
    // The target is the save path joined with the torrent's name.
    EXPECT_EQ(plan[0].target, save + QStringLiteral("/Album"));
}

// Verdicts 1 and 2 read as clean; 3, 4 and 5 get their own texts and icons; 0 and 9, which are
// outside the table, give empty texts and no icon.
TEST(AVGScanReplies, EachVerdictHasItsBalloonIconAndHeadline)
{
    struct Case
    {
        int verdict;
        const char *balloon;
        TAVGBalloonIcon icon;
        const char *headline;
    };
    const Case cases[] = {
        {1, "Object %s is clean", TAVGBalloonIcon::Information, ""},
        {2, "Object %s is clean", TAVGBalloonIcon::Information, ""},
        {3, "Object %s is potentially dangerous", TAVGBalloonIcon::Warning,
         "Object is potentially dangerous..."},
        {4, "Object %s is a potentially unwanted program", TAVGBalloonIcon::Warning,
         "Object is a potentially unwanted program..."},
        {5, "Object %s is infected by a virus or a trojan", TAVGBalloonIcon::Error,
         "Object is infected by a virus or a trojan."},
        {0, "", TAVGBalloonIcon::None, ""},
        {9, "", TAVGBalloonIcon::None, ""},
    };
    for (const Case &c : cases) {
        const TAVGVerdictView v = AVGVerdictView(c.verdict);
        EXPECT_EQ(v.balloonFormat, QString::fromLatin1(c.balloon)) << c.verdict;
        EXPECT_EQ(v.icon, c.icon) << c.verdict;
        EXPECT_EQ(v.headline, QString::fromLatin1(c.headline)) << c.verdict;
    }
}

TEST(AVGDatabaseDescription, IsRewrittenWholeAndInPlace)
{
    const QString file = avtest::Folder(QStringLiteral("avgx")) + QStringLiteral("/avgavvdb.xml");
    ASSERT_TRUE(avtest::WriteFile(file, "<db name=\"avgavivdb\"><f>avgavivdb.dat</f></db>"));
    // Every occurrence of "avgavivdb" in the file becomes "avgavvdb", in the element text as well
    // as in the attribute.
    ASSERT_TRUE(RewriteAVGDatabaseDescription(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<db name=\"avgavvdb\"><f>avgavvdb.dat</f></db>"));
    // A missing file makes the rewrite return false.
    EXPECT_FALSE(RewriteAVGDatabaseDescription(file + QStringLiteral(".missing")));
}

TEST(AVGThreatDialog, ShowsTheThreatAndEachButtonActsOnceOnItsTorrent)
{
    using Signal = void (TAVGThreatDlg::*)(const QString &);
    const std::pair<const char *, Signal> buttons[] = {{"BitBtn1", &TAVGThreatDlg::deleteTorrent},
                                                       {"BitBtn2", &TAVGThreatDlg::stopTorrent},
                                                       {"BitBtn3", &TAVGThreatDlg::ignoreTorrent}};
    for (const auto &[name, signal] : buttons) {
        SCOPED_TRACE(name);
        // Each round builds a new dialog with a 60-second countdown for torrent "ab12".
        QPointer<TAVGThreatDlg> dlg = TAVGThreatDlg::CreateThreat(
            nullptr, 60, QStringLiteral("ab12"), QStringLiteral("Object is infected by a virus or a trojan."),
            QStringLiteral("Brambleworth"));
        dlg->SetThreatText(AVGThreatText("d", "/p", "/p/x", "Virus", avtest::NameOne));
        dlg->show();
        // The dialog has a fixed size and stays above other windows.
        EXPECT_EQ(dlg->size(), QSize(644, 372));
        EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(dlg->findChild<QPlainTextEdit *>(QStringLiteral("MsgMemo"))
                        ->toPlainText()
                        .contains(avtest::NameOne));
        // The stop button's label shows the countdown in seconds.
        EXPECT_EQ(dlg->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->text(),
                  QStringLiteral("&Stop Torrent [60 sec]"));
        QSignalSpy chosen(dlg.data(), signal);
        QSignalSpy del(dlg.data(), &TAVGThreatDlg::deleteTorrent);
        QSignalSpy stop(dlg.data(), &TAVGThreatDlg::stopTorrent);
        QSignalSpy ignore(dlg.data(), &TAVGThreatDlg::ignoreTorrent);
        dlg->findChild<QPushButton *>(QString::fromLatin1(name))->click();
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("ab12"));
        // One click emits exactly one of the three signals, carrying the torrent's hash.
        EXPECT_EQ(del.size() + stop.size() + ignore.size(), 1);
        // QPointer turns null once the dialog is deleted, so after a choice the dialog deletes
        // itself.
        EXPECT_TRUE(bwtest::WaitFor([&] { return dlg.isNull(); }));
    }
}

TEST(AVGThreatDialog, TheCountdownStopsTheTorrentWhenItRunsOut)
{
    // A 2-second countdown, so it runs out well within the 20 s wait.
    QPointer<TAVGThreatDlg> dlg = TAVGThreatDlg::CreateThreat(
        nullptr, 2, QStringLiteral("cd34"), QStringLiteral("Object is potentially dangerous..."),
        QStringLiteral("Brambleworth"));
    QSignalSpy stop(dlg.data(), &TAVGThreatDlg::stopTorrent);
    dlg->show();
    EXPECT_EQ(dlg->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->text(),
              QStringLiteral("&Stop Torrent [2 sec]"));
    // When the countdown reaches zero it emits stopTorrent with the torrent's hash, just as the
    // stop button does.
    ASSERT_TRUE(bwtest::WaitFor([&] { return stop.size() == 1; }, 20000));
    EXPECT_EQ(stop[0][0].toString(), QStringLiteral("cd34"));
    EXPECT_TRUE(bwtest::WaitFor([&] { return dlg.isNull(); }));
}

TEST(AVGThreatDialog, ClosingFromTheTitleBarDoesNothingToTheTorrent)
{
    QPointer<TAVGThreatDlg> dlg = TAVGThreatDlg::CreateThreat(
        nullptr, 60, QStringLiteral("ef56"), QStringLiteral("x"), QStringLiteral("Brambleworth"));
    QSignalSpy del(dlg.data(), &TAVGThreatDlg::deleteTorrent);
    QSignalSpy stop(dlg.data(), &TAVGThreatDlg::stopTorrent);
    QSignalSpy ignore(dlg.data(), &TAVGThreatDlg::ignoreTorrent);
    dlg->show();
    // A plain close emits none of the three signals, yet the dialog still deletes itself.
    dlg->close();
    EXPECT_TRUE(bwtest::WaitFor([&] { return dlg.isNull(); }));
    EXPECT_EQ(del.size() + stop.size() + ignore.size(), 0);
}

} // namespace
