// The vendor services in the window against a local vendor service: the
// manual update check and the verified installer launch, the splash-first
// start with an accepted update, the online users' texts, the search-page
// refresher at creation, and no request at all without a vendor root.
#include "ServicesArea.h"
#include "GlobalUnit.h"
#include "LocalHttpServer.h"
#include "MsgDlgUnit.h"
#include "RibbonStatusBar.h"
#include "SplashForm.h"
#include "StartupUpdate.h"
#include "VendorService.h"
#include "WindowFixture.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace windowtest;

namespace {

// Path of the checksum file fetched next to the installer. Each case sets its reply here, and a
// zero request count on it shows that no install was attempted.
const QByteArray SumPath = "/members/downloads/BrambleworthSetup.exe.sha256";

// Returns the file's non-empty lines. A file that cannot be opened gives an empty list, so a
// missing argv file never equals a list of expected arguments.
QStringList ReadLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Every test shares one window fixture, one local HTTP server and one stub installer. The lists
// record each question, notice and download URL that passes through the window's seams.
class Services : public ::testing::Test
{
protected:
    // Each test starts with the stub in place and a version reply offering 9.9.9.9. The text after
    // the '=' is parameter text that the manual-check test expects to see logged and never passed
    // to the installer.
    void SetUp() override
    {
        QDir().mkpath(Dir());
        m_installer = Dir() + "/BrambleworthSetup.exe";
        WriteInstaller();
        m_server.SetRoute("/lastversion.asp", bwtest::HttpRoute::Text("9.9.9.9=/NORESTART; rm -rf ~\r\n"));
    }

    // The stub installer writes each argument it gets on a line of its own.
    void WriteInstaller()
    {
        QFile f(m_installer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes to a temporary file and then renames it, so the argv file appears only
        // when all of its lines are written; the tests' waits on its existence depend on that.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                               "mv '%1.tmp' '%1'\n")
                    .arg(ArgvFile())
                    .toUtf8());
    }

    // Points the vendor service at the local server. A test that skips this runs with no vendor
    // root.
    void Configure() { ASSERT_TRUE(VendorService::SetRoot(m_server.Url(QString()))); }
    QString Dir() const { return bwtest::TestRoot() + "/services"; }
    QString ArgvFile() const { return Dir() + "/argv"; }
    // Hex SHA-256 of the stub as it is now on disk. Serving exactly this is what makes a published
    // sum match.
    QByteArray InstallerSum() const
    {
        QFile f(m_installer);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
    }

    // A window whose area answers the offer with Yes and downloads the stub.
    std::unique_ptr<TBrambleworthForm> MakeForm()
    {
        auto form = std::make_unique<TBrambleworthForm>(m_fixture.Services());
        TServicesArea &area = form->VendorServices();
        // Every offer is recorded and accepted, so each check goes on to the download.
        area.seams.askUpdate = [this](const QString &text) {
            asked << text;
            return true;
        };
        area.seams.inform = [this](const QString &text) { informed << text; };
        // No network download takes place. The URL is recorded, and the stub is rewritten each
        // time because a rejected file may have been removed by the area.
        area.seams.download = [this](const QString &url, const QString &) {
            downloads << url;
            WriteInstaller();
            return m_installer;
        };
        return form;
    }

    Fixture m_fixture;
    bwtest::LocalHttpServer m_server;
    QString m_installer;
    QStringList asked, informed, downloads;
};

TEST_F(Services, AManualCheckOffersTheUpdateAndStartsOnlyAVerifiedInstaller)
{
    Configure();
    TSettingsObjects objects;
    auto form = MakeForm();
    TServicesArea &area = form->VendorServices();
    QAction *checkNow = form->Action("dxBarLargeButtonCheckNow");
    ASSERT_TRUE(checkNow);
    bool exitAsked = false;
    // Only this test replaces the exit after a started installer, so here it is just recorded. The
    // exit test below keeps the form's own exit.
    area.seams.exitForUpdate = [&] { exitAsked = true; };

    struct Case
    {
        const char *what;
        int sumStatus;
        bool matching;
        const char *message; // part of what the user is told; empty: started
        int digits = 64;     // of a sum that does not match
    };
    // Only the last case serves the real sum. The others serve repeated 'a' digits, 64 or 65 of
    // them, with status 200 or 404.
    const Case cases[] = {
        {"checksum differs", 200, false, "does not match its published checksum"},
        {"no checksum published", 404, false, "no checksum was published"},
        {"a digit too many", 200, false, "a checksum must be 64 hexadecimal digits; the published one has 65",
         65},
        {"checksum matches", 200, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        informed.clear();
        QFile::remove(ArgvFile());
        // Example: the 'a digit too many' case serves 65 'a's, two spaces and the file name. The
        // area must reject that by length, with the 65 named in the message.
        m_server.SetRoute(SumPath,
                          bwtest::HttpRoute::Text((c.matching ? InstallerSum() : QByteArray(c.digits, 'a')) +
                                                      "  BrambleworthSetup.exe\n",
                                                  c.sumStatus));
        // A fresh spy for each case, so finished[0] always holds this check's result.
        QSignalSpy finished(&area, &TServicesArea::installFinished);
        checkNow->trigger();
        // The action is disabled as soon as it is triggered. It is enabled again by the time
        // installFinished has been emitted.
        EXPECT_FALSE(checkNow->isEnabled()) << "one check at a time";
        ASSERT_TRUE(bwtest::WaitFor([&] { return finished.count() == 1; }, 30000));
        EXPECT_TRUE(checkNow->isEnabled());
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0], UpdateCheck::OfferText(UpdateCheck::CurrentVersion(), "9.9.9.9"));
        EXPECT_EQ(downloads.last(), m_server.Url("/members/downloads/BrambleworthSetup.exe"));
        // installFinished carries true only when the verified installer was started.
        EXPECT_EQ(finished[0][0].toBool(), c.matching);
        EXPECT_EQ(exitAsked, c.matching);
        if (c.matching) {
            EXPECT_TRUE(informed.isEmpty()) << informed.join('|').toStdString();
            // The stub runs on its own, so its argv file is awaited after installFinished rather
            // than assumed.
            ASSERT_TRUE(bwtest::WaitFor([&] { return QFile::exists(ArgvFile()); }, 20000));
            // Exactly our own arguments; the service's parameter text is not passed on.
            EXPECT_EQ(ReadLines(ArgvFile()), (QStringList{"/LANG=en", "/SILENT"}));
        } else {
            ASSERT_EQ(informed.size(), 1);
            EXPECT_TRUE(informed[0].contains(QLatin1String(c.message))) << informed[0].toStdString();
            EXPECT_FALSE(QFile::exists(ArgvFile()));
            EXPECT_FALSE(Global().GetTerminating());
            // A file that is not the update does not stay to be run later.
            const bool differs = c.sumStatus == 200 && c.digits == 64;
            EXPECT_EQ(QFile::exists(m_installer), !differs);
        }
    }
    // Checked after all cases have run. The 404 case must log no sum at all, not a "None" value.
    EXPECT_TRUE(LogText().contains("installer parameters from the service not used: /NORESTART; rm -rf ~"));
    EXPECT_TRUE(LogText().contains("unusable published checksum: a checksum must be 64 hexadecimal digits"));
    EXPECT_FALSE(LogText().contains("no published checksum: None"));
}

// Serves a bare hex sum with no file name, which is also accepted. The default exit is left in
// place, so a started installer marks the session to abort and sets the global terminating flag.
TEST_F(Services, TheExitForAStartedInstallerAbortsTheSession)
{
    Configure();
    TSettingsObjects objects;
    auto form = MakeForm();
    m_server.SetRoute(SumPath, bwtest::HttpRoute::Text(InstallerSum()));
    QSignalSpy finished(&form->VendorServices(), &TServicesArea::installFinished);
    form->Action("dxBarLargeButtonCheckNow")->trigger();
    ASSERT_TRUE(bwtest::WaitFor([&] { return finished.count() == 1; }, 30000));
    EXPECT_TRUE(form->Session().AbortSessionOnExit);
    EXPECT_TRUE(Global().GetTerminating());
    // The installer still runs after the session has been marked to end.
    ASSERT_TRUE(bwtest::WaitFor([&] { return QFile::exists(ArgvFile()); }, 20000));
}

// An offer declined, or a download that ends without a file, leaves no
// installer behind to be started later.
TEST_F(Services, ADeclinedOrFailedDownloadClearsTheInstallerPath)
{
    Configure();
    TSettingsObjects objects;
    auto form = MakeForm();
    TServicesArea &area = form->VendorServices();
    QAction *checkNow = form->Action("dxBarLargeButtonCheckNow");
    struct Case
    {
        const char *what;
        bool yes;
        QString saved;
    };
    const Case cases[] = {
        {"declined", false, m_installer},
        {"download not finished", true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A stale path is set before each case, so an empty path afterwards shows that the check
        // itself cleared it.
        area.UpdateInstallerPath = "/stale/BrambleworthSetup.exe";
        area.seams.askUpdate = [&](const QString &) { return c.yes; };
        downloads.clear();
        area.seams.download = [&](const QString &url, const QString &) {
            downloads << url;
            // In the second case the download ends and returns an empty path.
            return c.saved;
        };
        checkNow->trigger();
        // No installFinished is expected here; the re-enabled action marks the end of the check.
        ASSERT_TRUE(bwtest::WaitFor([&] { return checkNow->isEnabled(); }, 30000));
        EXPECT_EQ(downloads.size(), c.yes ? 1 : 0);
        EXPECT_TRUE(area.UpdateInstallerPath.isEmpty()) << area.UpdateInstallerPath.toStdString();
        // Lets events run for a while, so a late checksum request would still be counted.
        Deliver(100);
        EXPECT_EQ(m_server.RequestCount(SumPath), 0) << "nothing is installed";
    }
}

// None of these replies leads to an offer, so asked and downloads stay empty throughout.
TEST_F(Services, AManualCheckTellsTheUserEveryOtherOutcome)
{
    Configure();
    TSettingsObjects objects;
    auto form = MakeForm();
    QAction *checkNow = form->Action("dxBarLargeButtonCheckNow");
    struct Case
    {
        bwtest::HttpRoute reply;
        QString told;
    };
    const Case cases[] = {
        {bwtest::HttpRoute::Text("0.0.0.1=\r\n"), UpdateCheck::LatestText(UpdateCheck::CurrentVersion())},
        {bwtest::HttpRoute::Text("garbage"), "The update check failed"},
        {bwtest::HttpRoute::Text("", 500), "The update check failed"},
    };
    for (const Case &c : cases) {
        informed.clear();
        m_server.SetRoute("/lastversion.asp", c.reply);
        checkNow->trigger();
        ASSERT_TRUE(bwtest::WaitFor([&] { return checkNow->isEnabled(); }, 30000));
        ASSERT_EQ(informed.size(), 1) << c.told.toStdString();
        EXPECT_TRUE(informed[0].startsWith(c.told)) << informed[0].toStdString();
    }
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(downloads.isEmpty());
}

TEST_F(Services, WithoutAVendorRootNothingIsRequested)
{
    TSettingsObjects objects;
    auto form = MakeForm();
    TServicesArea &area = form->VendorServices();
    // With no vendor root, no search refresher is made at construction.
    EXPECT_EQ(area.SearchRefresher(), nullptr);
    // The deferred start makes no online-users worker and starts no refresh timer.
    area.StartDeferred();
    EXPECT_EQ(area.OnlineUsersWorker(), nullptr);
    EXPECT_FALSE(area.OnlineUsersTimer().isActive());
    EXPECT_FALSE(area.CheckUpdatesAtStartup());
    // The manual check shows the not-configured text instead of sending a request.
    form->Action("dxBarLargeButtonCheckNow")->trigger();
    EXPECT_EQ(informed, QStringList{VendorService::kNotConfiguredText});
    // A click on an online-users text says why nothing comes, once per click,
    // and blinks nothing.
    informed.clear();
    // Each click shows the reason once and starts no blink, so two clicks give two notices.
    QTest::mouseClick(area.UsersLabel1(), Qt::LeftButton);
    EXPECT_EQ(informed, QStringList{TServicesArea::OnlineUsersNotConfiguredText});
    EXPECT_FALSE(area.OnlineIconTimer().isActive());
    QTest::mouseClick(area.UsersLabel2(), Qt::LeftButton);
    EXPECT_EQ(informed.size(), 2);
    EXPECT_FALSE(area.OnlineIconTimer().isActive());
    Deliver(200);
    // After events have run, the server has received nothing at all.
    EXPECT_TRUE(m_server.Requests().isEmpty());
}

TEST_F(Services, OnlineUsersFillBothTextsAndAClickDuringABlinkAddsNoRequest)
{
    Configure();
    // The reply holds two lines. Only the first pair fills both labels, giving "12 / 345".
    m_server.SetRoute("/users/onlineusers.asp", bwtest::HttpRoute::Text("12|345\r\n7|8\r\n"));
    TSettingsObjects objects;
    auto form = MakeForm();
    TServicesArea &area = form->VendorServices();
    EXPECT_EQ(area.UsersLabel1()->text(), "Online Users: 0 / 0");
    area.StartDeferred();
    EXPECT_TRUE(area.OnlineUsersTimer().isActive());
    // The first refresh interval is 60 s; it becomes 300 s after the timer has fired once (see
    // below).
    EXPECT_EQ(area.OnlineUsersTimer().interval(), 60000);
    ASSERT_TRUE(bwtest::WaitFor([&] { return area.UsersLabel2()->text() == "Online Users: 12 / 345"; }));
    EXPECT_EQ(area.UsersLabel1()->text(), "Online Users: 12 / 345");
    const QList<bwtest::HttpRequestRecord> requests = m_server.Requests();
    QByteArray asked;
    // Keeps the last request to that path; target includes the query string, which carries the
    // options' 32-character Guid as id.
    for (const auto &r : requests)
        if (r.Path() == "/users/onlineusers.asp") asked = r.target;
    EXPECT_EQ(asked, "/users/onlineusers.asp?id=" + form->Options().Guid.toLatin1());
    EXPECT_EQ(form->Options().Guid.size(), 32);

    // A 1 ms blink lets the blink end quickly in the test.
    area.OnlineIconTimer().setInterval(1);
    // The first click starts a blink and one refresh. The second click lands during the blink and
    // adds none, so the count is 2: one from the deferred start, one from the first click.
    QTest::mouseClick(area.UsersLabel1(), Qt::LeftButton);
    EXPECT_TRUE(area.OnlineIconTimer().isActive());
    QTest::mouseClick(area.UsersLabel2(), Qt::LeftButton);
    ASSERT_TRUE(bwtest::WaitFor([&] { return m_server.RequestCount("/users/onlineusers.asp") == 2; }));
    ASSERT_TRUE(bwtest::WaitFor([&] { return !area.OnlineIconTimer().isActive(); }));
    // When the blink ends, the image is left in its off state.
    EXPECT_EQ(area.UsersImage(), TOnlineBlink::ImageOff);
    Deliver(300);
    EXPECT_EQ(m_server.RequestCount("/users/onlineusers.asp"), 2);

    // Firing the refresh timer directly lengthens its interval and starts a blink.
    area.OnlineUsersTimerTimer();
    EXPECT_EQ(area.OnlineUsersTimer().interval(), 300000);
    EXPECT_TRUE(area.OnlineIconTimer().isActive());
}

// The count reads whole in the status bar: its panel is as wide as the text.
TEST_F(Services, TheOnlineUsersPanelShowsTheWholeCount)
{
    Configure();
    m_server.SetRoute("/users/onlineusers.asp", bwtest::HttpRoute::Text("12|345\r\n"));
    TSettingsObjects objects;
    auto form = MakeForm();
    // Shown at a real size so that the status bar lays out its panels.
    form->resize(1280, 800);
    form->show();
    TServicesArea &area = form->VendorServices();
    area.StartDeferred();
    ASSERT_TRUE(bwtest::WaitFor([&] { return area.UsersLabel1()->text() == "Online Users: 12 / 345"; }));
    QLabel *label = area.UsersLabel1();
    const QWidget *panel = form->Ribbon().StatusBar().Panel(1);
    ASSERT_NE(panel, nullptr);
    const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
    // Where the text ends, in the panel: inside it.
    EXPECT_TRUE(bwtest::WaitFor(
        [&] {
            // Runs events on each poll so layout changes are applied before measuring.
            Deliver();
            // mapTo gives where the text ends in panel coordinates; it must not pass the panel's
            // right edge.
            return label->width() >= textWidth &&
                   label->mapTo(panel, QPoint(textWidth, 0)).x() <= panel->width();
        },
        5000))
        << "text " << textWidth << " px, label " << label->width() << " px, panel " << panel->width()
        << " px";
    EXPECT_GE(panel->width(), TRibbonStatusBar::OnlineUsersWidth);
}

// The start-up update question has the main window's caption, though no
// other dialog has been opened before it.
TEST_F(Services, TheStartupUpdateQuestionHasTheWindowsCaption)
{
    // No vendor root is needed: only the dialog's caption is checked.
    auto form = MakeForm();
    QWidget splash;
    QString caption;
    // seams.ask blocks in the dialog's own event loop, so this zero-delay timer runs while the
    // dialog is open. It finds the dialog as the active modal widget or as a visible top-level
    // one, reads its caption and closes it so that ask returns.
    QTimer::singleShot(0, form.get(), [&] {
        auto *dialog = qobject_cast<TMsgDlgForm *>(QApplication::activeModalWidget());
        if (!dialog) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<TMsgDlgForm *>(w); d && d->isVisible()) dialog = d;
        }
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        dialog->done(0);
    });
    // The splash is passed as the place the question is asked from; the caption must still be the
    // main window's.
    const TStartupUpdateSeams seams = DefaultStartupUpdateSeams(&splash);
    ASSERT_TRUE(seams.ask);
    seams.ask(StartupOfferText("1.0.0.0", "9.9.9.9"));
    EXPECT_EQ(caption, form->windowTitle());
    EXPECT_FALSE(caption.isEmpty());
}

TEST_F(Services, TheSearchPagesAreRefreshedFromTheWindowsCreation)
{
    Configure();
    // Separate routes for the search page and the index page, each with its own version. "3\r\n"
    // checks that the line ending is tolerated.
    m_server.SetRoute("/search/v3/search_version.asp", bwtest::HttpRoute::Text("7"));
    m_server.SetRoute("/search/v3/search.php", bwtest::HttpRoute::Text("<html>search</html>"));
    m_server.SetRoute("/search/v3/index_version.asp", bwtest::HttpRoute::Text("3\r\n"));
    m_server.SetRoute("/search/v3/", bwtest::HttpRoute::Text("<html>index</html>"));
    TSettingsObjects objects;
    auto form = MakeForm();
    TServicesArea &area = form->VendorServices();
    ASSERT_NE(area.SearchRefresher(), nullptr);
    QSignalSpy stored(&area, &TServicesArea::searchCacheStored);
    // The refresher was started when the window was created; no further call is made before
    // waiting.
    ASSERT_TRUE(bwtest::WaitFor([&] { return stored.count() == 1; }, 60000));
    EXPECT_EQ(SearchSettingsObj().SearchVersion, 7);
    EXPECT_EQ(SearchSettingsObj().SearchPage, "<html>search</html>");
    EXPECT_EQ(SearchSettingsObj().IndexPage, "<html>index</html>");
    // The search version is requested only once.
    EXPECT_EQ(m_server.RequestCount("/search/v3/search_version.asp"), 1);
}

// The start as the program runs it: the splash's second phase makes the first
// showing; an accepted update ends the start, and an installer that cannot be
// started lets it go on.
class SplashStart : public Services
{
protected:
    void Run(TBrambleworthForm &form, const QStringList &args)
    {
        // The splash is held by a QPointer, and the wait below ends only when the splash object is
        // gone.
        QPointer<TSplashForm> splash = new TSplashForm(form.VendorServices(), args);
        splash->firstPhaseMs = 20;
        splash->secondPhaseMs = 20;
        splash->pauseMs = 10;
        // The form is the context, so the connection is dropped with the form. The first showing
        // is made only when the start did not end in an update.
        QObject::connect(splash, &TSplashForm::finished, &form, [&form, splash] {
            if (!splash->EndedInUpdate()) form.FirstShowingDone();
        });
        splash->show();
        ASSERT_TRUE(bwtest::WaitFor([&] { return splash.isNull(); }, 30000));
        // Runs work the splash's end has queued.
        Deliver();
    }
};

TEST_F(SplashStart, TheSecondPhaseMakesTheFirstShowing)
{
    struct Case
    {
        QStringList args;
        bool visible;
    };
    // Without arguments the window is shown. "/hide" and "-HIDE" both keep it hidden, so either
    // prefix and any letter case are accepted.
    for (const Case &c : {Case{{}, true}, Case{{"/hide"}, false}, Case{{"-HIDE"}, false}}) {
        TSettingsObjects objects;
        // The queue and the terminating flag are reset for each case, since an earlier case or
        // test may have filled or set them.
        m_fixture.queued.clear();
        Global().SetTerminating(false);
        auto form = MakeForm();
        // A first showing is marked as pending, as at the program's start.
        form->Session().FirstShowPending = true;
        Run(*form, c.args);
        EXPECT_EQ(form->isVisible(), c.visible) << c.args.join(' ').toStdString();
        EXPECT_TRUE(m_fixture.queued.contains("TCreateSession"));
    }
}

TEST_F(SplashStart, AnAcceptedUpdateEndsTheStartAndAFailedInstallerLetsItGoOn)
{
    Configure();
    // 64 'b' digits never match the stub, so the accepted installer is refused after the download.
    m_server.SetRoute(SumPath, bwtest::HttpRoute::Text(QByteArray(64, 'b')));
    TSettingsObjects objects;
    auto form = MakeForm();
    TServicesArea &area = form->VendorServices();
    form->Action("actCheckUpdatesAtStartup")->setChecked(true);
    QStringList startupAsked;
    bool splashUpWhileWaiting = false;
    // The startup seams are built with the splash still visible. The question and the download
    // must come only after the splash has gone.
    area.seams.startupSeams = [&](QWidget *splash) {
        // The request is still to come: the splash says so meanwhile.
        splashUpWhileWaiting = splash->isVisible();
        TStartupUpdateSeams s;
        s.ask = [&, splash = QPointer<QWidget>(splash)](const QString &text) {
            EXPECT_FALSE(splash && splash->isVisible()) << "no question under the splash";
            startupAsked << text;
            return true;
        };
        s.download = [this, splash = QPointer<QWidget>(splash)](const QString &, const QString &) {
            EXPECT_FALSE(splash && splash->isVisible());
            return m_installer;
        };
        // Silences the start-up sound.
        s.playSound = [] {};
        return s;
    };
    bool continued = false;
    // Read when the failed installer lets the start go on: on a loaded machine
    // that may happen before Run returns.
    bool sessionBeforeSettled = false;
    // Records whether a session was already queued when the start goes on, then shows the window.
    area.seams.continueStart = [&] {
        continued = true;
        sessionBeforeSettled = m_fixture.queued.contains("TCreateSession");
        form->StartShown(false);
    };
    QSignalSpy finished(&area, &TServicesArea::installFinished);
    Run(*form, {});
    EXPECT_TRUE(splashUpWhileWaiting);
    EXPECT_EQ(startupAsked.size(), 1);
    // On a loaded machine the install may already have finished before Run returns. Otherwise the
    // start must still count as ended in an update.
    EXPECT_TRUE(area.StartEndedInUpdate() || finished.count() == 1);
    if (finished.count() == 0) {
        EXPECT_FALSE(m_fixture.queued.contains("TCreateSession")) << "no session before the installer is settled";
    }
    ASSERT_TRUE(bwtest::WaitFor([&] { return finished.count() == 1; }, 30000));
    EXPECT_FALSE(sessionBeforeSettled) << "no session before the installer is settled";
    // The refused installer reports false, the user is told about the mismatch once, and the start
    // goes on with the window shown.
    EXPECT_FALSE(finished[0][0].toBool());
    ASSERT_EQ(informed.size(), 1);
    EXPECT_TRUE(informed[0].contains("does not match"));
    EXPECT_TRUE(continued);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(m_fixture.queued.contains("TCreateSession"));
    // The stub was never run.
    EXPECT_FALSE(QFile::exists(ArgvFile()));
}

} // namespace
