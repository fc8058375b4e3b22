// The main window's life: title, pools, folders, options written at the end,
// showing and hiding, the exit, the close request, and requests from a second
// start.
#include "MainForm.h"
#include "AboutUnit.h"
#include "CreateTorrentFormUnit.h"
#include "ErrorLogUnit.h"
#include "FakeTray.h"
#include "GlobalUnit.h"
#include "ModalResults.h"
#include "MonitorSavePath.h"
#include "Prompts.h"
#include "Registry.h"
#include "RunAtLogon.h"
#include "SearchDlgUnit.h"
#include "SingleInstance.h"
#include "TestSupport.h"
#include "WorkQueueUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {
// Records the text of every question and notice. Every question is answered with the value of yes.
class TAnswer : public IPrompts
{
public:
    bool yes = false;
    QStringList asked;
    bool AskYesNo(const QString &, const QString &text, QWidget *) override
    {
        asked << text;
        return yes;
    }
    void Inform(const QString &, const QString &text, QWidget *) override { asked << text; }
};

struct Fixture
{
    TFakeTray *tray = nullptr;
    std::shared_ptr<TAnswer> prompts = std::make_shared<TAnswer>();
    QStringList intake;

    // tray stays null until the form calls makeTray. After that it points at the fake the form
    // owns, so the test can read what the form told it. cpus is passed on as the processor count
    // as given.
    TMainFormServices Services(bool trayAvailable = true, int cpus = 0)
    {
        TMainFormServices s;
        s.makeTray = [this, trayAvailable] {
            auto t = std::make_unique<TFakeTray>();
            t->available = trayAvailable;
            tray = t.get();
            return t;
        };
        s.prompts = prompts;
        s.intakeObserver = [this](const QString &kind, const QString &text) { intake << kind + ' ' + text; };
        s.processorCount = cpus;
        s.diskSpace = [](const QString &) { return TDiskSpace{1, 1}; }; // never short of space
        return s;
    }
};

// Gives an empty string when the log file cannot be opened.
QString LogText()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Opens Software\Brambleworth, where the tests read back what the form wrote.
TRegistry Key()
{
    TRegistry reg;
    reg.OpenKey("Software\\Brambleworth", true);
    return reg;
}
} // namespace

TEST(MainFormCreate, TitleWithAndWithoutAVersion)
{
    // An empty version falls back to 0.0.0.0.
    EXPECT_EQ(TBrambleworthForm::TitleFor("1.2.3.4"), "Brambleworth 1.2.3.4");
    EXPECT_EQ(TBrambleworthForm::TitleFor(""), "Brambleworth 0.0.0.0");
    Fixture f;
    TBrambleworthForm form(f.Services());
    EXPECT_EQ(form.windowTitle(), form.Title());
    EXPECT_TRUE(form.Title().startsWith("Brambleworth "));
    // The tray's tooltip carries the same title as the window.
    EXPECT_EQ(f.tray->toolTip, form.Title());
    EXPECT_TRUE(f.tray->shown);
}

TEST(MainFormCreate, PoolsAreSizedByProcessorCount)
{
    struct Case
    {
        int cpus, engine, search;
    };
    // Processors to pool sizes: 1 gives engine 2 and search 2, 2 gives 2 and 3, 3 gives 3 and 4,
    // and 8 still gives 3 and 4. Both pools stop growing from three processors on.
    for (const Case &c : {Case{1, 2, 2}, Case{2, 2, 3}, Case{3, 3, 4}, Case{8, 3, 4}}) {
        Fixture f;
        TBrambleworthForm form(f.Services(true, c.cpus));
        EXPECT_EQ(form.EngineWorkPool()->MaxThreads(), c.engine) << c.cpus;
        EXPECT_EQ(form.SearchWorkPool()->MaxThreads(), c.search) << c.cpus;
        EXPECT_TRUE(form.EngineWorkPool()->OwnsObjects());
    }
}

TEST(MainFormCreate, MakesItsFoldersAndWritesTheOptionsWhenDestroyed)
{
    Fixture f;
    {
        // The form is destroyed at the closing brace, which is when the options reach the
        // registry.
        TBrambleworthForm form(f.Services());
        const QString root = SpecialFolder(CSIDL_APPDATA) + "Brambleworth/";
        const QString common = SpecialFolder(CSIDL_COMMON_APPDATA) + "Brambleworth/";
        for (const QString &dir :
             {root + "settings", root + "torrents", common + "data", common + "avgx", common + "temp"})
            EXPECT_TRUE(QDir(dir).exists()) << dir.toStdString();
        // Both options are changed away from their defaults before destruction, so the stored
        // values prove they were written.
        form.Action("actRunAtWindowsStartup")->setChecked(true);
        form.Action("actConfirmOnClose")->setChecked(false);
    }
    const TRegistry reg = Key();
    // Flags are stored as the strings "1" and "0".
    EXPECT_EQ(reg.ReadString("RunAtWindowsStartup"), "1");
    EXPECT_EQ(reg.ReadString("ConfirmOnClose"), "0");
    // The refresh rate was never touched, yet its value of 1000 is written too.
    EXPECT_EQ(reg.ReadInteger("SessionRefreshRate"), 1000);
    // value_or("") turns a missing GUID into a size of 0, so that case fails as well.
    EXPECT_EQ(reg.ReadString("GUID").value_or("").size(), 32);
    // The checked run-at-startup option leaves an autostart file for the program's own path.
    EXPECT_TRUE(QFile::exists(AutostartFileName(QCoreApplication::applicationFilePath())));
    EXPECT_TRUE(LogText().contains("[FormDestroy]"));
}

TEST(MainFormShow, OpenHideTogglesAndWithoutATrayTheWindowIsNeverLost)
{
    {
        Fixture f;
        TBrambleworthForm form(f.Services(true));
        // With a tray, a start with HIDE shows the window once and then sends it to the tray,
        // which clears the first-show flag.
        form.StartShown(true); // -HIDE with a tray: shown once, then to the tray
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.Session().FirstShowPending);
        form.popOpenHideClick();
        EXPECT_TRUE(form.isVisible());
        form.popOpenHideClick();
        EXPECT_FALSE(form.isVisible());
    }
    {
        Fixture f;
        TBrambleworthForm form(f.Services(false));
        // Without a tray there is nowhere to hide to, so the window stays visible and the hide
        // turns into a minimise.
        form.StartShown(true);
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isMinimized()) << "HIDE without a tray minimises instead";
        form.popOpenHideClick();
        EXPECT_FALSE(form.isMinimized());
        form.popOpenHideClick();
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isMinimized()) << "to tray minimises instead";
        form.popOpenHideClick();
        EXPECT_FALSE(form.isMinimized());
    }
}

TEST(MainFormShow, AShowRequestDuringTheStartIsHonouredAfterIt)
{
    Fixture f;
    TBrambleworthForm form(f.Services(true));
    // A show request that comes before StartShown has no effect until the start is done.
    form.ShowRequested();
    EXPECT_FALSE(form.isVisible());
    form.StartShown(true);
    EXPECT_TRUE(form.isVisible());
}

namespace {
// A click on the notification-area icon (the backend's single click, told
// from a double click once the double-click time has passed).
void ClickTray(TFakeTray &tray)
{
    // Waiting past the double-click interval lets the backend count the activation as a single
    // click.
    tray.OnActivated(ITrayBackend::Activation::Trigger);
    bwtest::WaitFor([] { return false; }, QApplication::doubleClickInterval() + 100);
}

TCreateTorrentForm *OpenCreateTorrentWindow(QWidget *main)
{
    TCreateTorrentServices services;
    // The creation window is told the session is running.
    services.sessionRunning = [] { return true; };
    return ShowCreateTorrentForm(main, std::move(services));
}
} // namespace

// Open/Hide takes the windows along: the modeless ones hide with the window
// and come back with it, a modal dialog open meanwhile ends with "abort" (the
// icon answers while it is open).
TEST(MainFormShow, OpenHideHidesTheWindowsAlongAndEndsAnOpenModalDialog)
{
    Fixture f;
    TBrambleworthForm form(f.Services(true));
    form.StartShown(false);
    ASSERT_TRUE(form.isVisible());
    TCreateTorrentForm *creation = OpenCreateTorrentWindow(&form);
    ASSERT_NE(creation, nullptr);
    ASSERT_TRUE(creation->isVisible());

    // The About box open, the icon clicked: the box ends, the window and the
    // creation window go.
    QTimer::singleShot(0, &form, [&] {
        ASSERT_NE(AboutForm(), nullptr);
        ClickTray(*f.tray);
    });
    // Were it left open, the test would wait for ever: it ends it by itself, later.
    QTimer::singleShot(15000, &form, [] {
        if (AboutForm()) AboutForm()->done(mrCancel);
    });
    ShowAboutForm(&form);
    EXPECT_EQ(AboutForm(), nullptr) << "the About box is still open";
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(creation->isVisible());
    EXPECT_EQ(CreateTorrentForm(), creation) << "hidden, not closed";

    // Open again from the icon's menu: the creation window comes back with it.
    QAction *openHide = nullptr;
    // Open/Hide is found in the tray menu by its object name.
    for (QAction *a : form.Tray().PopTray()->actions())
        if (a->objectName() == "popOpenHide") openHide = a;
    ASSERT_NE(openHide, nullptr);
    openHide->trigger();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(creation->isVisible());

    // The web search window's result is "abort" when the window goes, from
    // the menu as from a hide of the window itself (to the tray on minimise).
    for (const bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "Open/Hide" : "hidden");
        // A round that hid the window reopens it first, so each round starts from a visible
        // window.
        if (!form.isVisible()) openHide->trigger();
        QTimer::singleShot(0, &form, [&] {
            ASSERT_NE(SearchDlgForm(), nullptr);
            if (fromMenu)
                openHide->trigger();
            else
                form.hide();
        });
        QTimer::singleShot(15000, &form, [] {
            if (SearchDlgForm()) SearchDlgForm()->done(mrCancel);
        });
        // Either way of hiding must end the dialog with mrAbort. A cancel from the fallback timer
        // would give mrCancel instead.
        EXPECT_EQ(ShowSearchDlgForm(&form, TSearchDlgServices()), mrAbort);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(creation->isVisible());
    }
    // The creation window was only hidden, so it is closed here.
    CloseCreateTorrentForm();
}

namespace {
// The tip a hover over w would show, once it shows; empty when none does.
QString TipOver(QWidget *w)
{
    // Any tip still up is hidden and waited out first, so one left over from an earlier call is
    // not read as this control's tip.
    QToolTip::hideText();
    bwtest::WaitFor([] { return !QToolTip::isVisible(); }, 5000);
    const QPoint at = w->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &hover);
    // A tip that has not shown within 500 ms counts as none.
    bwtest::WaitFor([] { return QToolTip::isVisible(); }, 500);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// For an editor action this returns the slider inside its box if there is one, else the box
// itself. For a plain action it returns the tool button that has the action as its default.
// Otherwise it returns null.
QWidget *ControlOf(TBrambleworthForm &form, const QString &name)
{
    QAction *a = form.Action(name);
    if (!a) return nullptr;
    if (auto *editor = qobject_cast<QWidgetAction *>(a)) {
        // The editor itself, under the caption.
        QWidget *box = editor->defaultWidget();
        if (auto *slider = box ? box->findChild<QSlider *>() : nullptr) return slider;
        return box;
    }
    for (QToolButton *b : form.findChildren<QToolButton *>())
        if (b->defaultAction() == a) return b;
    return nullptr;
}
} // namespace

// The queuing controls explain themselves; the hint option switches every
// tip of the program off, at once and at the next start; a tip goes after
// five seconds, in bold.
TEST(MainFormHints, TheQueuingControlsHintAndTheOptionSwitchesEveryTipOff)
{
    // Active Downloads and Active Seeds share this one text.
    const QString counts =
        "Active Downloads and Active Seeds control how many active seeding and downloading torrents the\n"
        "queuing mechanism allows. The target number of active torrents is min(Downloads + Seeds, Limit).\n"
        "Downloads and Seeds are upper limits on the number of downloading torrents and seeding torrents\n"
        "respectively. Setting the value to zero means unlimited downloads or seeds";
    const struct
    {
        const char *control;
        QString hint;
    } cases[] = {
        {"dxBarLargeButtonAutoManaged",
         "Brambleworth supports queuing. Which means it makes sure that a limited number of torrents are "
         "being\n"
         "downloaded at any given time, and once a torrent is completely downloaded, the next in line is "
         "started.\n"
         "Torrents that are auto managed are subject to the queuing and the active torrents limits.\n"
         "\n"
         "The limits of the number of downloading and seeding torrents are controlled via active downloads,\n"
         "active seeds and active limit in the session settings tab. These limits take non auto managed "
         "torrents\n"
         "into account as well. If there are more non-auto managed torrents being downloaded than the "
         "active\n"
         "downloads setting, any auto managed torrents will be queued until torrents are removed so that "
         "the\n"
         "number drops below the limit"},
        {"cxBarEditItemActiveDownloads", counts},
        {"cxBarEditItemActiveSeeds", counts},
        {"cxBarEditItemActiveLimit",
         "Active Limit is a hard limit on the number of active torrents. This applies even to slow torrents"},
        {"cxBarEditItemExcludeSlowTorrents", "If \"Don't count slow torrents\" is true, torrents without any "
                                             "payload transfers are not subject to\n"
                                             "the active seeds and active downloads limits. This is intended "
                                             "to make it more likely to utilize all\n"
                                             "available bandwidth, and avoid having torrents that don't "
                                             "transfer anything block the active slots"},
    };
    Fixture f;
    {
        TBrambleworthForm form(f.Services());
        form.StartShown(false);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.control);
            QWidget *control = ControlOf(form, c.control);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(TipOver(control), c.hint);
        }
        // Shown in bold, and gone after the pause although Qt would keep a
        // text this long up for half a minute.
        QWidget *autoManaged = ControlOf(form, "dxBarLargeButtonAutoManaged");
        // The bold check needs a tip that is showing, so the hover is made here again.
        ASSERT_FALSE(TipOver(autoManaged).isEmpty());
        QWidget *tip = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->font().bold());
        // Up to eight seconds are allowed for the five-second pause.
        EXPECT_TRUE(bwtest::WaitFor([] { return !QToolTip::isVisible(); }, 8000)) << "the tip stays up";

        // Off: no tip anywhere, the ribbon's nor the editors'.
        form.Action("actShowInfoTips")->setChecked(false);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.control);
            EXPECT_EQ(TipOver(ControlOf(form, c.control)), QString());
        }
        // On again: back at once.
        form.Action("actShowInfoTips")->setChecked(true);
        // cases[3] is the Active Limit entry.
        EXPECT_EQ(TipOver(ControlOf(form, "cxBarEditItemActiveLimit")), cases[3].hint);
        // The option is left off, so destroying the form stores "0".
        form.Action("actShowInfoTips")->setChecked(false);
    }
    EXPECT_EQ(Key().ReadString("ShowInfoTips"), "0");
    // The next start keeps them off, also after a hide to the tray and a restore.
    TBrambleworthForm form(f.Services());
    form.StartShown(false);
    form.popOpenHideClick();
    form.popOpenHideClick();
    ASSERT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Action("actShowInfoTips")->isChecked());
    EXPECT_EQ(TipOver(ControlOf(form, "cxBarEditItemActiveLimit")), QString());
    EXPECT_EQ(TipOver(ControlOf(form, "dxBarLargeButtonAutoManaged")), QString());
}

TEST(MainFormTray, BalloonsAndTheirClick)
{
    Fixture f;
    TBrambleworthForm form(f.Services());
    // With the last argument false, nothing reaches the tray and no balloon hint is kept.
    form.Tray().ShowTrayBalloon("T", "text", TBalloonFlags::bfError, false);
    EXPECT_TRUE(f.tray->balloons.isEmpty());
    EXPECT_TRUE(form.Tray().Icon().BalloonHint().isEmpty());
    form.Tray().ShowTrayBalloon("Title", "Text", TBalloonFlags::bfInfo, true);
    // A click on the balloon stops the icon's animation and sends the tray a second balloon with
    // no title, no text and no icon.
    form.Tray().Icon().SetAnimate(true);
    form.Tray().MyTrayIconBalloonClick();
    EXPECT_FALSE(form.Tray().Icon().Animate());
    ASSERT_EQ(f.tray->balloons.size(), 2);
    EXPECT_TRUE(f.tray->balloons[1].title.isEmpty() && f.tray->balloons[1].text.isEmpty());
    EXPECT_EQ(f.tray->balloons[1].icon, ITrayBackend::MessageIcon::None);
    form.Tray().ShowTrayBalloon("Next", "shown", TBalloonFlags::bfWarning, true);
    EXPECT_EQ(f.tray->balloons.last().text, "shown");

    form.Tray().SetSpeedCaptions("D: 1.00 KB/s", "U: 2.00 KB/s");
    // The tooltip is the title followed by a CRLF-separated line for each speed. The "D: " and "U:
    // " prefixes give way to "Down Speed: " and "Up Speed: ".
    EXPECT_EQ(f.tray->toolTip, form.Title() + "\r\nDown Speed: 1.00 KB/s\r\nUp Speed: 2.00 KB/s");
}

TEST(MainFormExit, ExitEndsTheRunRecordsTerminatingAndRunsOnce)
{
    Fixture f;
    TBrambleworthForm form(f.Services());
    form.StartShown(false);
    bool closed = false;
    QObject::connect(&form, &TBrambleworthForm::Closed, [&] { closed = true; });
    // Exit is clicked twice, but only one balloon is shown, so the exit runs only once.
    form.popExitClick();
    form.popExitClick();
    EXPECT_TRUE(Global().GetTerminating());
    EXPECT_EQ(Key().ReadString("Terminating"), "1");
    EXPECT_EQ(f.tray->toolTip, "Terminating. Please wait...");
    EXPECT_EQ(f.tray->balloons.size(), 1);
    EXPECT_FALSE(form.isVisible());
    ASSERT_TRUE(bwtest::WaitFor([&] { return closed; }, 10000));
    const QString log = LogText();
    // The shutdown of the session is logged before the application's own shutdown.
    EXPECT_TRUE(log.indexOf("[WMShutdownBWS]") >= 0 &&
                log.indexOf("[WMShutdownBWS]") < log.indexOf("[WMShutdownApp]"));
}

TEST(MainFormExit, CloseGoesToTheTrayOrAsksFirst)
{
    Fixture f;
    TBrambleworthForm form(f.Services());
    form.StartShown(false);
    // Going to the tray on close neither asks nor ends the run.
    form.close(); // SendToTrayOnClose is on by default
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(Global().GetTerminating());
    EXPECT_TRUE(f.prompts->asked.isEmpty());

    form.popOpenHideClick();
    form.Action("actSendToTrayOnClose")->setChecked(false);
    f.prompts->yes = false;
    // With going to the tray turned off, a close asks first. A no keeps the window open and the
    // run going.
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(Global().GetTerminating());
    ASSERT_EQ(f.prompts->asked.size(), 1);
    EXPECT_EQ(f.prompts->asked[0],
              "Are you sure you want to quit?\nDoing so will stop any active torrents...");

    f.prompts->yes = true;
    form.close();
    EXPECT_TRUE(Global().GetTerminating());
}

TEST(MainFormExit, WithoutATrayCloseAsksThenExitsAndTheWindowHasAnExit)
{
    Fixture f;
    TBrambleworthForm form(f.Services(false));
    form.StartShown(false);
    // The option is checked, yet without a tray a close still asks before exiting.
    ASSERT_TRUE(form.Action("actSendToTrayOnClose")->isChecked());
    f.prompts->yes = false;
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_FALSE(Global().GetTerminating());
    ASSERT_EQ(f.prompts->asked.size(), 1);
    EXPECT_EQ(f.prompts->asked[0],
              "Are you sure you want to quit?\nDoing so will stop any active torrents...");

    f.prompts->yes = true;
    form.close();
    EXPECT_TRUE(Global().GetTerminating());
    EXPECT_FALSE(form.isVisible());
}

TEST(MainFormExit, TheWindowsExitCommandEndsTheRun)
{
    Fixture f;
    TBrambleworthForm form(f.Services(false));
    form.StartShown(true);
    QAction *exit = form.Action("actExit");
    ASSERT_TRUE(exit);
    // The exit action has to sit on some widget of the window, not only in the tray menu.
    EXPECT_FALSE(exit->associatedObjects().isEmpty()) << "reachable from the window";
    exit->trigger();
    EXPECT_TRUE(Global().GetTerminating());
}

TEST(MainFormRequests, ArgumentsShowTerminateMacroAndState)
{
    Fixture f;
    TBrambleworthForm form(f.Services());
    form.StartShown(true);
    using namespace SingleInstance;

    // Before any terminate request, the state request answers 0.
    EXPECT_EQ(form.InstanceRequest(KindState, {}), 0u);
    const QByteArray block =
        EncodeArgsBlock({"/t/a.torrent", "-HIDE", "\"MAGNET:?XT=URN:BTIH:AB\"", "", "/t/b.torrent"});
    EXPECT_EQ(form.InstanceRequest(KindArgs, block), 1u);
    EXPECT_EQ(f.intake, (QStringList{"torrent /t/a.torrent", "magnet MAGNET:?XT=URN:BTIH:AB"}));

    // An unknown kind and a block without a final NUL both answer 0 and add one log line each,
    // which gives the count of two.
    EXPECT_EQ(form.InstanceRequest(12345, block), 0u);
    EXPECT_EQ(form.InstanceRequest(KindArgs, QByteArray("/t/c.torrent", 12)), 0u) << "no final NUL";
    EXPECT_EQ(LogText().count("Invalid data structure passed in WM_COPYDATA"), 2);
    EXPECT_EQ(f.intake.size(), 2);

    f.intake.clear();
    // A macro is refused with 0 while DdeAttached is false.
    EXPECT_EQ(form.InstanceRequest(KindMacro, "[Open(\"/t/d.torrent\")]"), 0u)
        << "not before the session runs";
    form.Session().DdeAttached = true;
    // Only Open with a .torrent extension is taken, whatever its case. Close and a name without
    // that extension are passed over.
    EXPECT_EQ(form.InstanceRequest(KindMacro, "[Open(\"/t/D.Torrent\")]\n[Close(\"x\")]\n[Open(\"noext\")]"),
              1u);
    EXPECT_EQ(f.intake, QStringList{"torrent /t/D.Torrent"});

    EXPECT_FALSE(form.isVisible());
    // A show request gives no answer at all, and the window comes up.
    EXPECT_EQ(form.InstanceRequest(KindShow, {}), std::nullopt);
    EXPECT_TRUE(form.isVisible());

    // After terminate, AbortSessionOnExit is set and the state request answers 1.
    EXPECT_EQ(form.InstanceRequest(KindTerminate, {}), 1u);
    EXPECT_TRUE(form.Session().AbortSessionOnExit);
    EXPECT_EQ(form.InstanceRequest(KindState, {}), 1u);
}

TEST(MainFormPowerOff, AskedOnlyWithBothFlags)
{
    Fixture f;
    TBrambleworthForm form(f.Services());
    EXPECT_FALSE(form.PowerOffRequested());
    // The power-off flag alone is not enough; the menu's shutdown action has to be checked as
    // well.
    form.Schedule().PowerOffWhenDone = true;
    EXPECT_FALSE(form.PowerOffRequested());
    form.Action("actShutdownWindows")->setChecked(true);
    EXPECT_TRUE(form.PowerOffRequested());
    form.Schedule().PowerOffWhenDone = false;
    EXPECT_FALSE(form.PowerOffRequested());
}
