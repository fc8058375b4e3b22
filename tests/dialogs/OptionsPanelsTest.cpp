// The options page and its general and torrent-defaults panels over a window
// stand-in and the real settings objects and user registry store.
#include "BWFPGeneralUnit.h"
#include "BWFPTorrentsUnit.h"
#include "ErrorLogUnit.h"
#include "OptionsFixture.h"
#include "OptionsPage.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace optionstest;

namespace {

// Reads the whole error log; an unreadable or removed log gives an empty string, so any contains
// or count check on it comes out false or zero.
QString LogText()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// One alert checkbox: its 1-based position in the panel's CheckBox array, its caption, a member
// pointer to the session flag it mirrors, whether it accepts clicks, and the value Restore
// defaults writes.
struct AlertCase
{
    int box; // 1-based
    const char *caption;
    bool TSessionParamsObj::*property;
    bool enabled;
    bool restored;
};

// Boxes 1, 4 and 5 are disabled; box 5 is also the only one drawn struck out.
const AlertCase alertCases[] = {
    {1, "error notification", &TSessionParamsObj::error_alert, false, true},
    {2, "peer notification", &TSessionParamsObj::peer_alert, true, false},
    {3, "port mapping alerts", &TSessionParamsObj::port_mapping_alert, true, true},
    {4, "storage notification", &TSessionParamsObj::storage_alert, false, true},
    {5, "debug notification", &TSessionParamsObj::debug_alert, false, false},
    {6, "tracker notification", &TSessionParamsObj::tracker_alert, true, true},
    {7, "status notification", &TSessionParamsObj::status_alert, true, true},
    {8, "progress notification", &TSessionParamsObj::progress_alert, true, false},
    {9, "ip block notification", &TSessionParamsObj::ip_block_alert, true, false},
    {10, "performance warning", &TSessionParamsObj::performance_alert, true, true},
};

// One program checkbox: its object name, caption, the host action it mirrors and that action's
// value after Restore defaults.
struct ActionCase
{
    const char *box;
    const char *caption;
    const char *action;
    bool restored;
};

const ActionCase actionCases[] = {
    {"chkRunAtStartup", "Run program when the system starts", "actRunAtWindowsStartup", false},
    {"chkMinimizeToTray", "Send to system tray on minimize", "actSendToTrayOnMinimize", false},
    {"chkCloseToTray", "Send to system tray on close", "actSendToTrayOnClose", true},
    {"chkConfirmOnClose", "Display confirmation on close", "actConfirmOnClose", true},
    {"chkShowInfoTips", "Display hints and info tips", "actShowInfoTips", true},
    {"chkAbortOnShutdown", "Quick session shutdown", "actAbortOnShutdown", false},
    {"chkSaveWindowLayout", "Save window layout", "actSaveWindowLayout", false},
    {"chkSaveInternalLayout", "Save internal layout", "actSaveInternalLayout", false},
    {"chkAssociateTorrent", "Always perform check at startup", "actAlwaysPerformCheck", true},
};

// On a missing child, records a non-fatal failure naming it and still returns null, so a caller
// that goes on must check the pointer.
template <typename T> T *Find(QWidget &panel, const char *name)
{
    T *w = panel.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Sets the add-torrent parameters to known values (the settings files of
// earlier tests in this process are loaded again).
void ResetParams(const QString &savePath)
{
    // These match what btnReset writes in the reset test, except for the save path: 20480 is 20 *
    // 1024 and shows as 20 in spUploadLimit, and -1 means unlimited.
    TAddTorrentParamsObj &p = AddTorrentParamsObj();
    p.save_path = savePath;
    p.paused = 1;
    p.auto_managed = 1;
    p.storage_mode_compact = 0;
    p.resolve_countries = 0;
    p.max_connections = 50;
    p.max_uploads = -1;
    p.torrent_download_limit = -1;
    p.torrent_upload_limit = 20480;
    p.prefered_ratio = 0.0f;
}

// Each test gets its own settings objects, host and start folder under the test root.
class OptionsPanels : public ::testing::Test
{
protected:
    TSettingsObjects objects;
    TFakeOptionsHost host;
    QString startFolder = bwtest::TestRoot() + "/start";

    void SetUp() override
    {
        // Clears the stored folder so a reset falls back to the default unless a test writes one.
        ForgetSavePath();
        // The folder must exist, since it is the save path and the start of the browse dialog.
        QDir().mkpath(startFolder);
        ResetParams(startFolder);
        // Puts every alert at its restored value, so Restore defaults changes only the alerts a
        // test moves.
        for (const AlertCase &c : alertCases)
            SessionParamsObj().*c.property = c.restored;
    }
};

// ---- The page -------------------------------------------------------------

TEST_F(OptionsPanels, OpeningAddsTheFiveGroupsWithOnlyTheGeneralGroupExpanded)
{
    TOptionsPage page(host);
    EXPECT_EQ(page.objectName(), "PanelOptions");
    EXPECT_EQ(page.ETPBOptions()->objectName(), "ETPBOptions");
    // Opening is what builds the groups; the constructor alone adds none.
    page.SetOpen(true);
    const struct
    {
        const char *caption;
        int height;
        bool expanded;
        const char *panel; // null: not built yet, the group stays empty
    } expected[] = {
        {"General Settings", 344, true, "TEasyTaskPanelForm1"},
        {"Network Settings", 894, false, nullptr},
        {"Torrent Settings", 288, false, "TEasyTaskPanelForm3"},
        {"Session Settings", 1032, false, nullptr},
        {"Browser Settings", 400, false, nullptr},
    };
    ASSERT_EQ(page.ETPBOptions()->GroupCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        TEasyTaskGroup *g = page.ETPBOptions()->Group(i);
        EXPECT_EQ(g->Caption(), QString::fromLatin1(expected[i].caption));
        EXPECT_EQ(g->PanelHeight(), expected[i].height);
        EXPECT_EQ(g->Expanded(), expected[i].expanded);
        ASSERT_NE(g->Panel(), nullptr);
        // The panel widget must be at least as tall as the group's stated height.
        EXPECT_GE(g->Panel()->minimumHeight(), expected[i].height);
        if (expected[i].panel) {
            ASSERT_NE(page.Panel(i), nullptr);
            EXPECT_EQ(page.Panel(i)->objectName(), QString::fromLatin1(expected[i].panel));
            // Every panel is created at once; only the expanded one shows.
            EXPECT_EQ(page.Panel(i)->isVisibleTo(&page), expected[i].expanded);
        } else {
            // With no factory for this group the page leaves its panel null.
            EXPECT_EQ(page.Panel(i), nullptr);
        }
    }
}

TEST_F(OptionsPanels, EveryOpeningCreatesFreshPanelsAndClosingFreesThem)
{
    TOptionsPage page(host);
    page.SetOpen(true);
    QPointer<QWidget> general = page.Panel(0);
    QPointer<QWidget> torrents = page.Panel(2);
    ASSERT_TRUE(general && torrents);
    // A second open replaces the panels; the old ones are only queued for deletion, hence the
    // flush before the null checks.
    page.SetOpen(true);
    FlushDeletes();
    EXPECT_TRUE(general.isNull());
    EXPECT_TRUE(torrents.isNull());
    ASSERT_NE(page.Panel(0), nullptr);
    general = page.Panel(0);
    // Closing removes every group and frees its panel once deferred deletes run.
    page.SetOpen(false);
    FlushDeletes();
    EXPECT_EQ(page.ETPBOptions()->GroupCount(), 0);
    EXPECT_TRUE(general.isNull());
}

TEST_F(OptionsPanels, APanelPluggedInForAGroupIsCreatedWithIt)
{
    TOptionsPage page(host);
    IOptionsHost *seen = nullptr;
    // The factory is called during SetOpen with the page's host and the group's container as
    // parent, so it must be set before opening.
    page.SetPanelFactory(1, [&](IOptionsHost &h, QWidget *parent) {
        seen = &h;
        auto *w = new QWidget(parent);
        w->setObjectName("TEasyTaskPanelForm2");
        return w;
    });
    page.SetOpen(true);
    ASSERT_NE(page.Panel(1), nullptr);
    EXPECT_EQ(page.Panel(1)->objectName(), "TEasyTaskPanelForm2");
    EXPECT_EQ(seen, &host);
}

TEST_F(OptionsPanels, ExpandingAGroupShowsAndRefreshesItsPanel)
{
    TOptionsPage page(host);
    // The page must be shown, since isVisible is false while any ancestor is hidden.
    page.resize(900, 700);
    page.show();
    page.SetOpen(true);
    auto *torrents = qobject_cast<TEasyTaskPanelForm3 *>(page.Panel(2));
    ASSERT_NE(torrents, nullptr);
    // Changed after the panel was built, so only a refresh on expanding can make the spin box show
    // 120.
    AddTorrentParamsObj().max_connections = 120;
    // Clicking the header toggles the group; the second click collapses it again.
    page.ETPBOptions()->Group(2)->Header()->click();
    EXPECT_TRUE(page.ETPBOptions()->Group(2)->Expanded());
    EXPECT_TRUE(torrents->isVisible());
    EXPECT_EQ(torrents->spMaxConnections->value(), 120);
    // The refresh wrote nothing back.
    EXPECT_EQ(AddTorrentParamsObj().max_connections, 120);
    page.ETPBOptions()->Group(2)->Header()->click();
    EXPECT_FALSE(torrents->isVisible());
}

// ---- The general panel ----------------------------------------------------

TEST_F(OptionsPanels, GeneralPanelCreationCopiesTheLanguageAndWidths)
{
    // Built directly on the host, without the page.
    TEasyTaskPanelForm1 panel(host);
    EXPECT_EQ(panel.Tag, 2);
    for (QGroupBox *g : {panel.GroupBox1, panel.GroupBox2, panel.GroupBox3})
        EXPECT_GE(g->minimumWidth(), 752);
    EXPECT_EQ(panel.GroupBox1->title(), "Program settings");
    EXPECT_EQ(panel.GroupBox2->title(), "Torrent and Magnet file association");
    EXPECT_EQ(panel.GroupBox3->title(), "Alert Mask Category (Session Log tab)");
    EXPECT_EQ(panel.BtnRestore->text(), "Restore defaults");
    EXPECT_EQ(panel.BtnCloseSettings->text(), "Close settings");
    EXPECT_EQ(panel.BtnRegisterTorrent->text(), "Make Brambleworth the default torrent application");
    EXPECT_EQ(panel.chkAbortOnShutdown->toolTip(), "Aborts session to quit more rapidly");
    EXPECT_EQ(panel.chkSaveInternalLayout->toolTip(), "Saves the state of the splitters or the ribbon");
    EXPECT_TRUE(panel.RadioGroup1->title().startsWith("Automation (task must be re-enabled"));
    const char *items[] = {"None", "Close program when done", "Shutdown the computer instead..."};
    // Buttons are registered in the group with ids 0, 1 and 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel.RadioGroup1Items->button(i)->text(), QString::fromLatin1(items[i]));
}

TEST_F(OptionsPanels, EachProgramBoxMirrorsItsActionBothWays)
{
    TEasyTaskPanelForm1 panel(host);
    for (const ActionCase &c : actionCases) {
        SCOPED_TRACE(c.box);
        QCheckBox *box = Find<QCheckBox>(panel, c.box);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromLatin1(c.caption));
        // A refresh copies each action into its box and never writes the box back into the action.
        for (bool on : {true, false}) {
            host.SetChecked(c.action, on);
            panel.RefreshControls();
            EXPECT_EQ(box->isChecked(), on);
            EXPECT_EQ(host.Checked(c.action), on);
        }
        // The loop above left the action unchecked, so the first click checks it and the second
        // clears it.
        box->click();
        EXPECT_TRUE(host.Checked(c.action));
        box->click();
        EXPECT_FALSE(host.Checked(c.action));
    }
    // Program boxes never queue the alert mask.
    EXPECT_EQ(host.alertMaskCalls, 0);
}

TEST_F(OptionsPanels, ShowingThePanelRefreshesWithoutWritingAnything)
{
    // Each action is set opposite to its default, so a refresh that wrote defaults would show.
    for (const ActionCase &c : actionCases)
        host.SetChecked(c.action, !c.restored);
    SessionParamsObj().peer_alert = true;
    SessionParamsObj().debug_alert = true;
    TEasyTaskPanelForm1 panel(host);
    // Showing refreshes the controls on its own; no RefreshControls call is made.
    panel.show();
    for (const ActionCase &c : actionCases) {
        EXPECT_EQ(Find<QCheckBox>(panel, c.box)->isChecked(), !c.restored) << c.box;
        EXPECT_EQ(host.Checked(c.action), !c.restored) << c.box;
    }
    // CheckBox is zero-based: index 1 is the peer box and index 4 the disabled debug box.
    EXPECT_TRUE(panel.CheckBox[1]->isChecked());
    EXPECT_TRUE(panel.CheckBox[4]->isChecked());
    EXPECT_TRUE(SessionParamsObj().debug_alert);
    EXPECT_EQ(host.alertMaskCalls, 0);
}

TEST_F(OptionsPanels, EachAlertBoxShowsAndWritesItsPropertyAndQueuesTheMask)
{
    TEasyTaskPanelForm1 panel(host);
    for (const AlertCase &c : alertCases) {
        SCOPED_TRACE(c.box);
        QCheckBox *box = panel.CheckBox[size_t(c.box - 1)];
        EXPECT_EQ(box->objectName(), QStringLiteral("CheckBox%1").arg(c.box));
        EXPECT_EQ(box->text(), QString::fromLatin1(c.caption));
        EXPECT_EQ(box->isEnabled(), c.enabled);
        EXPECT_EQ(box->font().strikeOut(), c.box == 5);
        // Disabled boxes still show the stored value.
        for (bool on : {!c.restored, c.restored}) {
            // Ending on c.restored leaves the flag at its default, so the first click below writes
            // the opposite value.
            SessionParamsObj().*c.property = on;
            panel.RefreshControls();
            EXPECT_EQ(box->isChecked(), on);
        }
        // Disabled boxes cannot be clicked, so only the display is checked for them.
        if (!c.enabled) continue;
        const int before = host.alertMaskCalls;
        // Each click writes the session flag and queues exactly one SetAlertMask.
        box->click();
        EXPECT_EQ(SessionParamsObj().*c.property, !c.restored);
        EXPECT_EQ(host.alertMaskCalls, before + 1);
        box->click();
        EXPECT_EQ(SessionParamsObj().*c.property, c.restored);
        EXPECT_EQ(host.alertMaskCalls, before + 2);
    }
}

TEST_F(OptionsPanels, RestoreDefaultsSetsEveryBoxAndQueuesOneMaskPerChangedAlert)
{
    for (const ActionCase &c : actionCases)
        host.SetChecked(c.action, !c.restored);
    // Three alert boxes away from their defaults, one of them a disabled one.
    SessionParamsObj().peer_alert = true;
    // Tracker defaults to true, so false is away from its default, as peer and debug are at true.
    SessionParamsObj().tracker_alert = false;
    SessionParamsObj().debug_alert = true;
    // Sets the automation to "close", which Restore defaults must leave alone.
    host.SetChecked("actCloseProgram", true);
    TEasyTaskPanelForm1 panel(host);
    panel.RefreshControls();
    // A refresh alone queues no mask.
    ASSERT_EQ(host.alertMaskCalls, 0);

    panel.BtnRestore->click();
    for (const ActionCase &c : actionCases)
        EXPECT_EQ(host.Checked(c.action), c.restored) << c.action;
    for (const AlertCase &c : alertCases) {
        EXPECT_EQ(SessionParamsObj().*c.property, c.restored) << c.caption;
        EXPECT_EQ(panel.CheckBox[size_t(c.box - 1)]->isChecked(), c.restored) << c.caption;
    }
    // Peer, tracker and debug were changed, so three masks are queued; the disabled debug box
    // counts too, and alerts already at their default add none.
    EXPECT_EQ(host.alertMaskCalls, 3);
    // The automation is not touched.
    EXPECT_TRUE(host.Checked("actCloseProgram"));
    // Item 1 is shown because only actCloseProgram is checked.
    EXPECT_EQ(panel.RadioGroup1ItemIndex(), 1);

    panel.BtnRestore->click();
    // Every alert is already at its default, so a second restore queues nothing.
    EXPECT_EQ(host.alertMaskCalls, 3);
}

TEST_F(OptionsPanels, TheAutomationChoiceMirrorsTheTwoActions)
{
    TEasyTaskPanelForm1 panel(host);
    const struct
    {
        bool close, shutdown;
        int item;
    } shown[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 2}};
    for (const auto &s : shown) {
        host.SetChecked("actCloseProgram", s.close);
        host.SetChecked("actShutdownWindows", s.shutdown);
        panel.RefreshControls();
        EXPECT_EQ(panel.RadioGroup1ItemIndex(), s.item);
    }
    // Each click leaves at most the chosen item's action checked; item 0 clears both.
    for (int item : {1, 2, 0}) {
        panel.RadioGroup1Items->button(item)->click();
        EXPECT_EQ(host.Checked("actCloseProgram"), item == 1);
        EXPECT_EQ(host.Checked("actShutdownWindows"), item == 2);
    }
}

TEST_F(OptionsPanels, TheAssociationButtonIsEnabledOnlyWhileNotAssociated)
{
    host.associated = true;
    TEasyTaskPanelForm1 panel(host);
    panel.RefreshControls();
    // Already associated, so the refresh disables the button.
    EXPECT_FALSE(panel.BtnRegisterTorrent->isEnabled());

    host.associated = false;
    host.registerSucceeds = false; // the user refused
    panel.RefreshControls();
    ASSERT_TRUE(panel.BtnRegisterTorrent->isEnabled());
    // Registration fails, IsFileAssociated stays false and the button stays enabled; after a
    // successful one it is disabled.
    panel.BtnRegisterTorrent->click();
    EXPECT_EQ(host.registerCalls, 1);
    EXPECT_TRUE(panel.BtnRegisterTorrent->isEnabled());

    host.registerSucceeds = true;
    panel.BtnRegisterTorrent->click();
    EXPECT_EQ(host.registerCalls, 2);
    EXPECT_FALSE(panel.BtnRegisterTorrent->isEnabled());
}

TEST_F(OptionsPanels, CloseSettingsAsksTheWindowToCloseThePage)
{
    TEasyTaskPanelForm1 panel(host);
    // The button only asks the host; the panel itself does not close.
    panel.BtnCloseSettings->click();
    EXPECT_EQ(host.closeCalls, 1);
}

// ---- The torrent defaults panel -------------------------------------------

TEST_F(OptionsPanels, TorrentPanelShowsItsCaptionsAndRanges)
{
    TEasyTaskPanelForm3 panel(host);
    EXPECT_EQ(panel.Tag, 2);
    EXPECT_GE(panel.GroupBox1->minimumWidth(), 752);
    EXPECT_GE(panel.GroupBox2->minimumWidth(), 752);
    EXPECT_EQ(panel.GroupBox1->title(),
              " Select the default location to store downloads (requires elevation on the system) ");
    EXPECT_EQ(panel.GroupBox2->title(), " Torrent properties (-1 or 0 means unlimited) ");
    // The save path edit is read-only to the user; only Browse and Reset change it.
    EXPECT_FALSE(panel.edtSavePath->isEnabled());
    // 259 characters is the longest path the edit accepts.
    EXPECT_EQ(panel.edtSavePath->maxLength(), 259);
    EXPECT_EQ(panel.btnReset->text(), "Reset (use default settings)");
    EXPECT_EQ(panel.btnBrowse->text(), "Browse");
    const struct
    {
        QSpinBox *spin;
        int minimum, maximum, step;
    } spins[] = {{panel.spMaxConnections, -1, 300, 10},
                 {panel.spMaxUploads, -1, 1000, 1},
                 {panel.spDownloadLimit, -1, 1000, 10},
                 {panel.spUploadLimit, -1, 500, 10}};
    for (const auto &s : spins) {
        SCOPED_TRACE(s.spin->objectName().toStdString());
        EXPECT_EQ(s.spin->minimum(), s.minimum);
        EXPECT_EQ(s.spin->maximum(), s.maximum);
        EXPECT_EQ(s.spin->singleStep(), s.step);
    }
}

TEST_F(OptionsPanels, TorrentPanelRefreshShowsTheStoredValuesAndWritesNothing)
{
    TAddTorrentParamsObj &p = AddTorrentParamsObj();
    p.save_path = "/data/torrents";
    p.paused = 0;
    p.auto_managed = 0;
    p.storage_mode_compact = 1;
    p.resolve_countries = 1;
    p.max_connections = 120;
    p.max_uploads = 8;
    // 51200 is 50 * 1024, so the download spin box shows 50.
    p.torrent_download_limit = 51200;
    p.torrent_upload_limit = -1;
    // Shown with two decimals, as "1.50".
    p.prefered_ratio = 1.5f;
    // Off here, while a reset turns it back on.
    host.SetChecked("actMonitorSavePath", false);
    TEasyTaskPanelForm3 panel(host);
    panel.show();
    EXPECT_EQ(panel.edtSavePath->text(), "/data/torrents");
    EXPECT_FALSE(panel.chkMonitorSavePath->isChecked());
    EXPECT_FALSE(panel.CheckBox1->isChecked());
    EXPECT_FALSE(panel.CheckBox2->isChecked());
    EXPECT_TRUE(panel.CheckBox3->isChecked());
    EXPECT_TRUE(panel.CheckBox4->isChecked());
    EXPECT_EQ(panel.spMaxConnections->value(), 120);
    EXPECT_EQ(panel.spMaxUploads->value(), 8);
    EXPECT_EQ(panel.spDownloadLimit->value(), 50);
    EXPECT_EQ(panel.spUploadLimit->value(), -1);
    EXPECT_EQ(panel.mePreferedRatio->text(), "1.50");
    // Nothing was written back.
    EXPECT_EQ(p.torrent_download_limit, 51200);
    EXPECT_EQ(p.save_path, "/data/torrents");
    EXPECT_FALSE(host.Checked("actMonitorSavePath"));
}

TEST_F(OptionsPanels, EachTorrentControlWritesItsProperty)
{
    TEasyTaskPanelForm3 panel(host);
    panel.RefreshControls();
    TAddTorrentParamsObj &p = AddTorrentParamsObj();
    // Cases run in order, each from the state the previous one left; the checkbox clicks toggle
    // the fixture's values, so paused goes from 1 to 0.
    const struct
    {
        const char *what;
        std::function<void()> change;
        std::function<int()> stored;
        int expected;
    } cases[] = {
        {"paused off", [&] { panel.CheckBox1->click(); }, [&] { return p.paused; }, 0},
        {"auto managed off", [&] { panel.CheckBox2->click(); }, [&] { return p.auto_managed; }, 0},
        {"compact on", [&] { panel.CheckBox3->click(); }, [&] { return p.storage_mode_compact; }, 1},
        {"countries on", [&] { panel.CheckBox4->click(); }, [&] { return p.resolve_countries; }, 1},
        {"connections 200", [&] { panel.spMaxConnections->setValue(200); }, [&] { return p.max_connections; },
         200},
        {"connections 0", [&] { panel.spMaxConnections->setValue(0); }, [&] { return p.max_connections; },
         -1},
        {"uploads 4", [&] { panel.spMaxUploads->setValue(4); }, [&] { return p.max_uploads; }, 4},
        {"uploads 0", [&] { panel.spMaxUploads->setValue(0); }, [&] { return p.max_uploads; }, -1},
        {"download 50", [&] { panel.spDownloadLimit->setValue(50); },
         [&] { return p.torrent_download_limit; }, 51200},
        {"download 0", [&] { panel.spDownloadLimit->setValue(0); }, [&] { return p.torrent_download_limit; },
         -1},
        {"upload 30", [&] { panel.spUploadLimit->setValue(30); }, [&] { return p.torrent_upload_limit; },
         30720},
        {"upload 0", [&] { panel.spUploadLimit->setValue(0); }, [&] { return p.torrent_upload_limit; }, -1},
        {"download over its range", [&] { panel.spDownloadLimit->setValue(5000); },
         [&] { return p.torrent_download_limit; }, 1000 * 1024},
    };
    // 0 in a count or limit is stored as -1; limits are stored as value * 1024, so 50 becomes
    // 51200 and 30 becomes 30720; 5000 is clamped to the maximum of 1000 and stored as 1000 * 1024
    // = 1024000.
    for (const auto &c : cases) {
        c.change();
        EXPECT_EQ(c.stored(), c.expected) << c.what;
    }
    // An upload limit of 0 is stored as unlimited and shown so.
    panel.RefreshControls();
    EXPECT_EQ(panel.spUploadLimit->value(), -1);

    panel.chkMonitorSavePath->click();
    // The monitor box writes its state into actMonitorSavePath on each click.
    EXPECT_EQ(host.Checked("actMonitorSavePath"), panel.chkMonitorSavePath->isChecked());
    panel.chkMonitorSavePath->click();
    EXPECT_EQ(host.Checked("actMonitorSavePath"), panel.chkMonitorSavePath->isChecked());
}

TEST_F(OptionsPanels, TheRatioIsReadAsShownWithDigitsNotTypedAsZero)
{
    TEasyTaskPanelForm3 panel(host);
    panel.show();
    TAddTorrentParamsObj &p = AddTorrentParamsObj();
    const struct
    {
        const char *text;
        float stored;
        bool logged;
    } cases[] = {
        {"2.75", 2.75f, false}, {"1.2", 1.2f, false}, {"1.5", 1.5f, false},
        {"7", 7.0f, false},     {"", 0.0f, true},
    };
    // The log is removed and the ratio set to 9 before each case, so each result comes only from
    // that case's text; an empty text stores 0 and logs the conversion error.
    for (const auto &c : cases) {
        QFile::remove(ErrorLogFileName());
        p.prefered_ratio = 9.0f;
        panel.mePreferedRatio->setText(QString::fromLatin1(c.text));
        EXPECT_FLOAT_EQ(p.prefered_ratio, c.stored) << c.text;
        EXPECT_EQ(LogText().contains("[TEasyTaskPanelForm3.MaskEdit1Change prefered_ratio] EConvertError"),
                  c.logged)
            << c.text;
    }
    // Typed as the user types it.
    panel.mePreferedRatio->clear();
    panel.mePreferedRatio->setFocus();
    panel.mePreferedRatio->setCursorPosition(0);
    // Digits fill the field around its fixed point, so typing 3, 2, 5 gives "3.25".
    QTest::keyClicks(panel.mePreferedRatio, "325");
    EXPECT_EQ(panel.mePreferedRatio->text(), "3.25");
    EXPECT_FLOAT_EQ(p.prefered_ratio, 3.25f);
}

// "1.5" typed with its point is stored as 1.5, written out whole when the
// user leaves the field, and read back so after a restart.
TEST_F(OptionsPanels, ATypedRatioIsTheStoredRatioAfterARestart)
{
    // Held by pointer so the panel can be destroyed before the settings are read back.
    auto panel = std::make_unique<TEasyTaskPanelForm3>(host);
    panel->show();
    TAddTorrentParamsObj &p = AddTorrentParamsObj();
    panel->mePreferedRatio->setFocus();
    panel->mePreferedRatio->selectAll();
    QTest::keyClicks(panel->mePreferedRatio, "1.5");
    EXPECT_FLOAT_EQ(p.prefered_ratio, 1.5f);
    // Leaving the field formats the text to two decimals without changing the stored value.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(panel->mePreferedRatio, &out);
    EXPECT_EQ(panel->mePreferedRatio->text(), "1.50");
    EXPECT_FLOAT_EQ(p.prefered_ratio, 1.5f);
    EXPECT_FALSE(LogText().contains("prefered_ratio] EConvertError"));
    // Saves and drops the panel; a freshly constructed settings object then reloads what was
    // saved.
    p.Save();
    panel.reset();

    TAddTorrentParamsObj reread;
    reread.AfterConstruction();
    EXPECT_FLOAT_EQ(reread.prefered_ratio, 1.5f);
    TEasyTaskPanelForm3 again(host);
    again.RefreshControls();
    EXPECT_EQ(again.mePreferedRatio->text(), "1.50");
}

TEST_F(OptionsPanels, TypingARatioLogsNothingAndOneLeftHalfTypedIsLoggedOnce)
{
    TEasyTaskPanelForm3 panel(host);
    QLineEdit other(&panel);
    panel.show();
    TAddTorrentParamsObj &p = AddTorrentParamsObj();
    // Counts every logged ratio conversion error, not only whether one exists.
    const auto logged = [] { return LogText().count("MaskEdit1Change prefered_ratio"); };
    panel.mePreferedRatio->setFocus();
    panel.mePreferedRatio->selectAll();
    QTest::keyClicks(panel.mePreferedRatio, "478");
    EXPECT_EQ(panel.mePreferedRatio->text(), "4.78");
    EXPECT_FLOAT_EQ(p.prefered_ratio, 4.78f);
    EXPECT_EQ(logged(), 0);

    panel.mePreferedRatio->selectAll();
    QTest::keyClick(panel.mePreferedRatio, Qt::Key_Backspace);
    QTest::keyClicks(panel.mePreferedRatio, "12");
    EXPECT_FLOAT_EQ(p.prefered_ratio, 1.2f); // the digit not typed reads as 0
    panel.mePreferedRatio->selectAll();
    QTest::keyClick(panel.mePreferedRatio, Qt::Key_Backspace);
    EXPECT_FLOAT_EQ(p.prefered_ratio, 0.0f); // no units digit counts as zero
    EXPECT_EQ(logged(), 0);
    // Leaving it half-typed is said once.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // Leaving an empty field logs the error once; leaving it again with the same text adds
    // nothing.
    QApplication::sendEvent(panel.mePreferedRatio, &out);
    EXPECT_EQ(logged(), 1);
    QApplication::sendEvent(panel.mePreferedRatio, &out);
    EXPECT_EQ(logged(), 1);
}

// Texts that name Windows say "the system" or "the computer" on this platform.
TEST_F(OptionsPanels, NoCaptionOrHintNamesWindowsOrVista)
{
    TEasyTaskPanelForm1 general(host);
    TEasyTaskPanelForm3 torrents(host);
    for (QWidget *panel : {static_cast<QWidget *>(&general), static_cast<QWidget *>(&torrents)}) {
        QStringList texts;
        // Collects the tooltip of every child widget, plus button texts, label texts and group
        // titles.
        for (QWidget *w : panel->findChildren<QWidget *>()) {
            texts << w->toolTip();
            if (auto *b = qobject_cast<QAbstractButton *>(w)) texts << b->text();
            if (auto *l = qobject_cast<QLabel *>(w)) texts << l->text();
            if (auto *g = qobject_cast<QGroupBox *>(w)) texts << g->title();
        }
        for (const QString &text : texts) {
            EXPECT_FALSE(text.contains("Windows")) << text.toStdString();
            EXPECT_FALSE(text.contains("Vista")) << text.toStdString();
        }
    }
}

TEST_F(OptionsPanels, ResetRestoresTheDefaultsAndTheBrowsedFolder)
{
    const QString browsed = bwtest::TestRoot() + "/browsed";
    // The first round stores a browsed folder, which a reset must return to; the second has none,
    // so the reset must use the Downloads folder under home.
    for (const auto &[registryValue, expectedPath] :
         {std::pair{std::optional<QString>(browsed), browsed},
          std::pair{std::optional<QString>(), QDir::homePath() + "/Downloads"}}) {
        if (registryValue)
            WriteSavePath(*registryValue);
        else
            ForgetSavePath();
        TAddTorrentParamsObj &p = AddTorrentParamsObj();
        // Every value is away from its default, so each expectation below shows a write by the
        // reset.
        p.save_path = "/elsewhere";
        p.paused = 0;
        p.auto_managed = 0;
        p.storage_mode_compact = 1;
        p.resolve_countries = 1;
        p.max_connections = 7;
        p.max_uploads = 9;
        p.torrent_download_limit = 10240;
        p.torrent_upload_limit = -1;
        p.prefered_ratio = 4.0f;
        host.SetChecked("actMonitorSavePath", false);
        TEasyTaskPanelForm3 panel(host);
        panel.RefreshControls();
        panel.btnReset->click();
        EXPECT_EQ(p.save_path, expectedPath);
        EXPECT_TRUE(host.Checked("actMonitorSavePath"));
        EXPECT_EQ(p.paused, 1);
        EXPECT_EQ(p.auto_managed, 1);
        EXPECT_EQ(p.storage_mode_compact, 0);
        EXPECT_EQ(p.resolve_countries, 0);
        EXPECT_EQ(p.max_connections, 50);
        EXPECT_EQ(p.max_uploads, -1);
        EXPECT_EQ(p.torrent_download_limit, -1);
        EXPECT_EQ(p.torrent_upload_limit, 20480);
        EXPECT_FLOAT_EQ(p.prefered_ratio, 0.0f);
        // The installer's record is not written by a reset.
        EXPECT_EQ(host.innoCalls, 0);
    }
}

// ---- The save folder ------------------------------------------------------

TEST_F(OptionsPanels, SystemFoldersAndTheRootAreRefusedWithTheMessage)
{
    TEasyTaskPanelForm3 panel(host);
    panel.RefreshControls();
    // The root and paths under system directories are refused whether or not they exist.
    for (const char *folder : {"/", "/usr", "/usr/share/anything", "/etc", "/var/lib/x", "/proc"}) {
        SCOPED_TRACE(folder);
        host.warnings.clear();
        host.folderAnswer = QString::fromLatin1(folder);
        panel.btnBrowse->click();
        ASSERT_EQ(host.warnings.size(), 1);
        EXPECT_EQ(host.warnings.first(),
                  "Choosing the root, windows, system or\nprogram files directories is not allowed!");
        // A refused folder leaves the SetUp start folder both stored and shown.
        EXPECT_EQ(AddTorrentParamsObj().save_path, startFolder);
        EXPECT_EQ(panel.edtSavePath->text(), startFolder);
    }
    EXPECT_EQ(host.innoCalls, 0);
    // Nothing reaches the installer record or the registry on a refusal.
    EXPECT_FALSE(StoredSavePath().has_value());
    // A trailing slash does not hide a system folder.
    EXPECT_TRUE(panel.IsSystemFolder("/lib64/"));
    EXPECT_FALSE(panel.IsSystemFolder(bwtest::TestRoot()));
}

TEST_F(OptionsPanels, ABrowsedFolderIsCreatedStoredAndRecordedForTheInstaller)
{
    TEasyTaskPanelForm3 panel(host);
    panel.RefreshControls();
    const QString folder = bwtest::TestRoot() + "/new/downloads";
    ASSERT_FALSE(QFileInfo::exists(folder));
    // The answer ends in a slash; the stored and shown path has none, and the missing folders are
    // created.
    host.folderAnswer = folder + "/";
    panel.btnBrowse->click();
    ASSERT_EQ(host.folderAsked.size(), 1);
    // The dialog is given its title and starts at the current save path.
    EXPECT_EQ(host.folderAsked.first(), "Select the folder to save your torrents...|" + startFolder);
    EXPECT_TRUE(host.warnings.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(AddTorrentParamsObj().save_path, folder);
    EXPECT_EQ(panel.edtSavePath->text(), folder);
    EXPECT_EQ(host.innoCalls, 1);
    EXPECT_EQ(host.innoSavePath, folder); // the installer gets the new folder
    EXPECT_EQ(StoredSavePath(), std::optional<QString>(folder));

    // The folder already shown: nothing happens, no installer call.
    panel.btnBrowse->click();
    // The same answer again matches the shown folder once its slash is dropped, so nothing is
    // changed or recorded.
    EXPECT_EQ(host.innoCalls, 1);

    // Reset goes back to the browsed folder, not the default one.
    AddTorrentParamsObj().save_path = startFolder;
    panel.RefreshControls();
    panel.btnReset->click();
    // The reset reads the folder the browse wrote into the registry.
    EXPECT_EQ(AddTorrentParamsObj().save_path, folder);
}

TEST_F(OptionsPanels, AFailedInstallerRecordPutsTheOldFolderBack)
{
    // The installer record is made to fail.
    host.innoSucceeds = false;
    TEasyTaskPanelForm3 panel(host);
    panel.RefreshControls();
    host.folderAnswer = bwtest::TestRoot() + "/refused";
    panel.btnBrowse->click();
    EXPECT_EQ(host.innoCalls, 1);
    // The previous folder is stored and shown again, and the registry stays unwritten.
    EXPECT_EQ(AddTorrentParamsObj().save_path, startFolder);
    EXPECT_EQ(panel.edtSavePath->text(), startFolder);
    EXPECT_FALSE(StoredSavePath().has_value());
}

TEST_F(OptionsPanels, CancelledEmptyUnusableAndOverlongAnswersChangeNothing)
{
    // A regular file, not a folder, which must be refused with a warning.
    const QString file = bwtest::TestRoot() + "/a-file";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // 300 characters of name alone exceeds the 259-character limit.
    const QString overlong = bwtest::TestRoot() + '/' + QString(300, 'x');
    TEasyTaskPanelForm3 panel(host);
    panel.RefreshControls();
    const struct
    {
        std::optional<QString> answer;
        bool warned;
    } cases[] = {{std::nullopt, false}, {QString(), false}, {file, true}, {overlong, true}};
    for (const auto &c : cases) {
        host.warnings.clear();
        host.folderAnswer = c.answer;
        panel.btnBrowse->click();
        EXPECT_EQ(host.warnings.size(), c.warned ? 1 : 0);
        EXPECT_EQ(AddTorrentParamsObj().save_path, startFolder);
        EXPECT_EQ(panel.edtSavePath->text(), startFolder);
    }
    EXPECT_EQ(host.innoCalls, 0);
    // The overlong folder is never created on disk.
    EXPECT_FALSE(QFileInfo::exists(overlong));
}

} // namespace
