// The network panel: what each control shows and writes, the listen-port
// range, the proxy fields, reset, the schedule grid and the IP-filter import.
#include "BWFPNetworkUnit.h"
#include "BandwidthMgrUnit.h"
#include "ErrorLogUnit.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Holds the settings objects the panel edits in place through pointers, plus a record of scheduler
// timer calls. Tests declare Objects before the panel, so the panel is destroyed first while the
// settings it writes on close still exist.
struct Objects
{
    TSessionParamsObj session;
    TDhtSettingsObj dht;
    TPeSettingsObj pe;
    TProxySettingsObj proxy;
    TSchedulerSettingsObj scheduler;
    QStringList timerCalls;

    // Returns pointers to the members, so every write the panel makes lands in this Objects.
    TNetworkPanelSettings Settings() { return {&session, &dht, &pe, &proxy, &scheduler}; }
    // The RunOnce hook captures this, so the Objects must not be copied or moved while a panel
    // built from it lives. Each call appends "run" to timerCalls.
    std::unique_ptr<TEasyTaskPanelForm2> Panel()
    {
        TSchedulerTimerHooks hooks;
        hooks.RunOnce = [this] { timerCalls << "run"; };
        return std::make_unique<TEasyTaskPanelForm2>(Settings(), hooks);
    }
};

// Returns an empty string when the file cannot be opened, so a missing file and an empty file read
// the same.
QString ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Creates missing parent folders first. The ASSERT leaves only this helper, not the calling test.
void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Checks each spin edit's range. A stored value above the maximum shows as the maximum without
// being written back, and an edit is written at once.
TEST(NetworkPanel, SpinEditsShowTheStoredValueClampedAndWriteChangesBack)
{
    Objects o;
    auto panel = o.Panel();
    struct Case
    {
        const char *name;
        QSpinBox *spin;
        int *property;
        int min, max;
    };
    const Case cases[] = {
        {"listen_port_lo", panel->SpinEdit1, &o.session.listen_port_lo, 0, 65535},
        {"service_port", panel->SpinEdit3, &o.dht.service_port, 0, 65535},
        {"max_peers_reply", panel->SpinEdit5, &o.dht.max_peers_reply, 0, 300},
        {"max_fail_count", panel->SpinEdit6, &o.dht.max_fail_count, 0, 100},
        {"search_branching", panel->SpinEdit7, &o.dht.search_branching, 1, 10},
        {"proxy port", panel->SpinEdit8, &o.proxy.port, 0, 65535},
        {"half_open_limit", panel->SpinEdit4, &o.session.half_open_limit, -1, 10},
        {"max_connections", panel->SpinEdit11, &o.session.max_connections, -1, 500},
        {"upload_slots_limit", panel->SpinEdit12, &o.session.upload_slots_limit, -1, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.spin->minimum(), c.min);
        EXPECT_EQ(c.spin->maximum(), c.max);
        *c.property = c.max + 1000;
        panel->RefreshControls();
        EXPECT_EQ(c.spin->value(), c.max);
        EXPECT_EQ(*c.property, c.max + 1000) << "a refresh writes nothing";
        *c.property = c.min;
        panel->RefreshControls();
        EXPECT_EQ(c.spin->value(), c.min);
        // For a minimum of -1, min + 1 is 0, which the connection limits store as -1 (see the next
        // test). So 1 is used to keep the stored and shown values equal. A minimum of 0 gives 1,
        // and a minimum of 1 gives 2.
        c.spin->setValue(c.min + 1 == 0 ? c.min + 2 : c.min + 1);
        EXPECT_EQ(*c.property, c.spin->value());
    }
}

// For the three connection limits, any value of zero or less is stored as -1, which the spin edit
// shows as -1.
TEST(NetworkPanel, ConnectionLimitsStoreMinusOneForZeroOrLess)
{
    Objects o;
    o.session.half_open_limit = -1;
    o.session.max_connections = -1;
    o.session.upload_slots_limit = -1;
    auto panel = o.Panel();
    for (QSpinBox *spin : {panel->SpinEdit4, panel->SpinEdit11, panel->SpinEdit12})
        EXPECT_EQ(spin->value(), -1);
    panel->SpinEdit4->setValue(0);
    panel->SpinEdit11->setValue(0);
    panel->SpinEdit12->setValue(0);
    EXPECT_EQ(o.session.half_open_limit, -1);
    EXPECT_EQ(o.session.max_connections, -1);
    EXPECT_EQ(o.session.upload_slots_limit, -1);
    panel->SpinEdit11->setValue(200);
    EXPECT_EQ(o.session.max_connections, 200);
}

TEST(NetworkPanel, CheckBoxesAndChoicesWriteTheirProperties)
{
    Objects o;
    auto panel = o.Panel();
    struct Case
    {
        const char *name;
        QCheckBox *box;
        int *property;
    };
    const Case cases[] = {
        {"upnp", panel->CheckBox3, &o.session.start_upnp},
        {"natpmp", panel->CheckBox4, &o.session.start_natpmp},
        {"lsd", panel->CheckBox5, &o.session.start_lsd},
        {"dht", panel->CheckBox2, &o.session.start_dht},
        {"ip filtering", panel->CheckBox6, &o.session.ip_filtering},
        {"prefer rc4", panel->CheckBox7, &o.pe.prefer_rc4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each box is tested from both stored states. A click flips the box and writes 1 for
        // checked and 0 for unchecked.
        for (int stored : {0, 1}) {
            *c.property = stored;
            panel->RefreshControls();
            EXPECT_EQ(c.box->isChecked(), stored == 1);
            c.box->click();
            EXPECT_EQ(*c.property, stored == 1 ? 0 : 1);
        }
    }
    // The import button follows the IP-filter box and is enabled only while it is checked.
    panel->CheckBox6->setChecked(true);
    EXPECT_TRUE(panel->Button1->isEnabled());
    panel->CheckBox6->setChecked(false);
    EXPECT_FALSE(panel->Button1->isEnabled());

    // A choice is stored as its item index. In the direction lists 0 is "forced" and 2 is
    // "disabled"; in the level list 1 is "rc4".
    EXPECT_EQ(panel->ComboBox1->itemText(0), "forced");
    EXPECT_EQ(panel->ComboBox3->itemText(1), "rc4");
    o.pe.out_enc_policy = 0;
    o.pe.in_enc_policy = 2;
    o.pe.allowed_enc_level = 1;
    panel->RefreshControls();
    EXPECT_EQ(panel->ComboBox1->currentText(), "forced");
    EXPECT_EQ(panel->ComboBox2->currentText(), "disabled");
    EXPECT_EQ(panel->ComboBox3->currentText(), "rc4");
    // setCurrentIndex does not emit activated, and the panel writes only on activated, so the test
    // emits it the way a user pick would.
    panel->ComboBox1->setCurrentIndex(2);
    emit panel->ComboBox1->activated(2);
    panel->ComboBox3->setCurrentIndex(0);
    emit panel->ComboBox3->activated(0);
    EXPECT_EQ(o.pe.out_enc_policy, 2);
    EXPECT_EQ(o.pe.allowed_enc_level, 0);
}

// Rates show in KiB and are stored in bytes. 2047 / 1024 truncates to 1, 5000 KiB is clamped to
// the maximum of 1000, and 500 stores 500 * 1024 = 512000.
TEST(NetworkPanel, SchedulerRatesAreStoredInBytes)
{
    Objects o;
    o.scheduler.LimitUploadRate = 2047;
    o.scheduler.LimitDownloadRate = 5000 * 1024;
    auto panel = o.Panel();
    EXPECT_EQ(panel->SpinEdit9->value(), 1);     // truncated
    EXPECT_EQ(panel->SpinEdit10->value(), 1000); // clamped
    panel->SpinEdit9->setValue(500);
    EXPECT_EQ(o.scheduler.LimitUploadRate, 512000);
    panel->SpinEdit9->setValue(0);
    EXPECT_EQ(o.scheduler.LimitUploadRate, 0);
    panel->SpinEdit10->setValue(10);
    EXPECT_EQ(o.scheduler.LimitDownloadRate, 10240);
}

// The second port is checked and enabled only while the stored range holds more than one port.
TEST(NetworkPanel, ChangingTheFirstPortCollapsesTheRange)
{
    Objects o;
    o.session.listen_port_lo = 6881;
    o.session.listen_port_hi = 6890;
    auto panel = o.Panel();
    EXPECT_TRUE(panel->chkTo->isChecked());
    EXPECT_TRUE(panel->SpinEdit2->isEnabled());
    EXPECT_EQ(panel->SpinEdit2->value(), 6890);

    // Setting the first port stores it as both ends, so 6881..6890 becomes the single port 7000
    // and "to" is unchecked.
    panel->SpinEdit1->setValue(7000);
    EXPECT_EQ(o.session.listen_port_lo, 7000);
    EXPECT_EQ(o.session.listen_port_hi, 7000);
    EXPECT_EQ(panel->SpinEdit2->value(), 7000);
    EXPECT_FALSE(panel->chkTo->isChecked());
    EXPECT_FALSE(panel->SpinEdit2->isEnabled());

    // A range is made by checking "to" and raising the second port.
    panel->chkTo->click();
    EXPECT_TRUE(panel->SpinEdit2->isEnabled());
    panel->SpinEdit2->setValue(7010);
    EXPECT_EQ(o.session.listen_port_hi, 7010);
    // Unchecking only disables the field; the range stays.
    panel->chkTo->click();
    EXPECT_FALSE(panel->SpinEdit2->isEnabled());
    EXPECT_EQ(o.session.listen_port_hi, 7010);
    // The disabled field is drawn in grey (0x80, 0x80, 0x80).
    EXPECT_EQ(panel->SpinEdit2->palette().color(QPalette::Text), QColor(0x80, 0x80, 0x80));
    // A refresh checks "to" again because the stored ends still differ.
    panel->RefreshControls();
    EXPECT_TRUE(panel->chkTo->isChecked());
}

TEST(NetworkPanel, APortRangeWhoseHighEndIsBelowItsLowEndIsRefused)
{
    Objects o;
    o.session.listen_port_lo = 7000;
    o.session.listen_port_hi = 7010;
    auto panel = o.Panel();
    // The second field's minimum follows the first port. So 6000 is clamped up to 7000, and a
    // typed 6500 cannot go below it either.
    EXPECT_EQ(panel->SpinEdit2->minimum(), 7000);
    // Typed below the first port: the field does not take it, nothing is stored.
    panel->SpinEdit2->setValue(6000);
    EXPECT_EQ(panel->SpinEdit2->value(), 7000);
    EXPECT_EQ(o.session.listen_port_lo, 7000);
    EXPECT_GE(o.session.listen_port_hi, o.session.listen_port_lo);
    panel->SpinEdit2->setFocus();
    panel->SpinEdit2->selectAll();
    QTest::keyClicks(panel->SpinEdit2, "6500");
    QTest::keyClick(panel->SpinEdit2, Qt::Key_Enter);
    EXPECT_GE(o.session.listen_port_hi, 7000);
    EXPECT_GE(panel->SpinEdit2->value(), 7000);

    // A reversed range stored elsewhere shows as the single first port.
    o.session.listen_port_lo = 8000;
    o.session.listen_port_hi = 7000;
    panel->RefreshControls();
    EXPECT_FALSE(panel->chkTo->isChecked());
    EXPECT_EQ(panel->SpinEdit2->value(), 8000);
    EXPECT_EQ(o.session.listen_port_hi, 7000); // showing writes nothing
}

// With DHT off, the service port is disabled and greyed. Clicking the DHT box writes 1, enables
// the field and restores the normal text colour.
TEST(NetworkPanel, DhtOffShowsTheServicePortDisabledAndGrey)
{
    Objects o;
    o.session.start_dht = 0;
    auto panel = o.Panel();
    EXPECT_FALSE(panel->CheckBox2->isChecked());
    EXPECT_FALSE(panel->SpinEdit3->isEnabled());
    EXPECT_EQ(panel->SpinEdit3->palette().color(QPalette::Text), QColor(0x80, 0x80, 0x80));
    panel->CheckBox2->click();
    EXPECT_EQ(o.session.start_dht, 1);
    EXPECT_TRUE(panel->SpinEdit3->isEnabled());
    EXPECT_NE(panel->SpinEdit3->palette().color(QPalette::Text), QColor(0x80, 0x80, 0x80));
}

// Proxy types run from 0 to 5. Any type but 0 enables host and port, types 1, 3 and 5 enable the
// user name, and only 3 and 5 enable the password.
TEST(NetworkPanel, ProxyTypeEnablesItsFieldsAndThePasswordStaysHidden)
{
    Objects o;
    auto panel = o.Panel();
    EXPECT_EQ(panel->Edit3->echoMode(), QLineEdit::Password);
    const struct
    {
        int type;
        bool host, user, password;
    } cases[] = {{0, false, false, false}, {1, true, true, false},  {2, true, false, false},
                 {3, true, true, true},    {4, true, false, false}, {5, true, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        panel->ComboBox4->setCurrentIndex(c.type);
        emit panel->ComboBox4->activated(c.type);
        EXPECT_EQ(o.proxy._type, c.type);
        EXPECT_EQ(panel->Edit1->isEnabled(), c.host);
        EXPECT_EQ(panel->SpinEdit8->isEnabled(), c.host);
        EXPECT_EQ(panel->Edit2->isEnabled(), c.user);
        EXPECT_EQ(panel->Edit3->isEnabled(), c.password);
        // The refresh applies the same rule to the stored type.
        o.proxy._type = 0;
        panel->RefreshControls();
        o.proxy._type = c.type;
        panel->RefreshControls();
        EXPECT_EQ(panel->Edit3->isEnabled(), c.password);
    }

    // The host name field turns to lower case as it is typed, and the name is stored trimmed. The
    // user name is stored trimmed with its case kept.
    panel->Edit1->setText("  Proxy.Example.LAN ");
    EXPECT_EQ(panel->Edit1->text(), "  proxy.example.lan ");
    EXPECT_EQ(o.proxy.hostname, "proxy.example.lan");
    panel->Edit2->setText(" Alice ");
    EXPECT_EQ(o.proxy.username, "Alice");
    // A password is kept exactly as typed; an interface name keeps its case.
    panel->Edit3->setText(" S3cret ");
    EXPECT_EQ(o.proxy.password, " S3cret ");
    // The interface field keeps what was typed, while the trimmed name is stored. A refresh shows
    // the stored password and interface exactly.
    panel->Edit4->setText(" Wlan0 ");
    EXPECT_EQ(panel->Edit4->text(), " Wlan0 ");
    EXPECT_EQ(o.session.bind_to_interface, "Wlan0");
    o.session.bind_to_interface = "EnP0s3";
    o.proxy.password = "  pw  ";
    panel->RefreshControls();
    EXPECT_EQ(panel->Edit4->text(), "EnP0s3");
    EXPECT_EQ(panel->Edit3->text(), "  pw  ");
    // Length limits are 255 for host and interface, and 127 for user name and password.
    EXPECT_EQ(panel->Edit1->maxLength(), 255);
    EXPECT_EQ(panel->Edit2->maxLength(), 127);
    EXPECT_EQ(panel->Edit3->maxLength(), 127);
    EXPECT_EQ(panel->Edit4->maxLength(), 255);
}

// Button2 resets the port, DHT, encryption, proxy and interface settings to defaults, including a
// half-open limit of 10, and collapses the port range. It leaves the connection count, the upload
// slots and the scheduler alone.
TEST(NetworkPanel, ResetRestoresTheNetworkDefaultsButNotLimitsOrSchedule)
{
    Objects o;
    o.session.listen_port_lo = 7000;
    o.session.listen_port_hi = 7010;
    o.session.half_open_limit = 3;
    o.session.max_connections = 123;
    o.session.upload_slots_limit = 7;
    o.session.ip_filtering = 1;
    o.session.start_upnp = 0;
    o.session.start_natpmp = 0;
    o.session.start_lsd = 0;
    o.session.bind_to_interface = "eth1";
    o.dht.service_port = 9999;
    o.dht.max_peers_reply = 1;
    o.dht.max_fail_count = 1;
    o.dht.search_branching = 9;
    o.pe.out_enc_policy = 0;
    o.pe.in_enc_policy = 0;
    o.pe.allowed_enc_level = 0;
    o.pe.prefer_rc4 = 1;
    o.proxy._type = 5;
    o.proxy.hostname = "proxy.lan";
    o.proxy.port = 3128;
    o.proxy.username = "u";
    o.proxy.password = "p";
    o.scheduler.Enabled = true;
    o.scheduler.LimitUploadRate = 10240;
    auto panel = o.Panel();
    panel->Button2->click();

    EXPECT_EQ(o.session.listen_port_lo, 6881);
    EXPECT_EQ(o.session.listen_port_hi, 6881);
    EXPECT_FALSE(panel->chkTo->isChecked());
    EXPECT_EQ(o.session.half_open_limit, 10);
    EXPECT_EQ(o.session.start_dht, 0);
    EXPECT_EQ(o.session.start_upnp, 1);
    EXPECT_EQ(o.session.start_natpmp, 1);
    EXPECT_EQ(o.session.start_lsd, 1);
    EXPECT_EQ(o.session.ip_filtering, 0);
    EXPECT_EQ(o.session.bind_to_interface, "");
    EXPECT_EQ(o.dht.service_port, 0);
    EXPECT_EQ(o.dht.max_peers_reply, 50);
    EXPECT_EQ(o.dht.max_fail_count, 20);
    EXPECT_EQ(o.dht.search_branching, 5);
    EXPECT_EQ(o.pe.out_enc_policy, 1);
    EXPECT_EQ(o.pe.in_enc_policy, 1);
    EXPECT_EQ(o.pe.allowed_enc_level, 2);
    EXPECT_EQ(o.pe.prefer_rc4, 0);
    EXPECT_EQ(o.proxy._type, 0);
    EXPECT_EQ(o.proxy.hostname, "");
    EXPECT_EQ(o.proxy.port, 0);
    EXPECT_EQ(o.proxy.username, "");
    EXPECT_EQ(o.proxy.password, "");
    // After the reset the proxy type is 0, so every proxy field is disabled and the password field
    // is emptied.
    for (QWidget *field : {(QWidget *)panel->Edit1, (QWidget *)panel->SpinEdit8, (QWidget *)panel->Edit2,
                           (QWidget *)panel->Edit3})
        EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(panel->Edit3->text().isEmpty());
    // Not reset:
    EXPECT_EQ(o.session.max_connections, 123);
    EXPECT_EQ(o.session.upload_slots_limit, 7);
    EXPECT_TRUE(o.scheduler.Enabled);
    EXPECT_EQ(o.scheduler.LimitUploadRate, 10240);
}

// A stored grid with every state and one foreign colour.
QString StoredGridText()
{
    // Cells are indexed [hour][day], with day 0 as Monday and day 6 as Sunday. Monday 00:00 is
    // paused, Sunday 23:00 is limited, and Saturday 12:00 gets 255, which is not one of the three
    // state colours.
    TSchedulerSettingsObj::TGrid grid = TSchedulerSettingsObj::DefaultGrid();
    grid[0][0] = TSchedulerSettingsObj::PausedColor;
    grid[23][6] = TSchedulerSettingsObj::LimitedColor;
    grid[12][5] = 255;
    return TSchedulerSettingsObj::GridText(grid);
}

// Opening the panel calls no timer. Each grid edit stores the full grid text and calls RunOnce
// once.
TEST(NetworkPanel, TheScheduleGridRoundTripsTheStoredTextAndStoresEachEditAtOnce)
{
    Objects o;
    o.scheduler.SchedulerCellColors = StoredGridText();
    const QString stored = o.scheduler.SchedulerCellColors;
    {
        auto panel = o.Panel();
        EXPECT_TRUE(o.timerCalls.isEmpty()) << "the schedule timer keeps running while the panel is open";
        EXPECT_EQ(panel->Cells()[0][0], TSchedulerSettingsObj::PausedColor);
        EXPECT_EQ(panel->Cells()[12][5], 255);
        // Each click is stored and followed at once.
        panel->DrawGrid1->SelectCell(3, 1);
        EXPECT_EQ(o.scheduler.Grid()[3][1], TSchedulerSettingsObj::LimitedColor);
        EXPECT_EQ(o.timerCalls, QStringList{"run"});
        // The cell goes from limited to paused and then back to unlimited, the state the default
        // pattern gave it. So the foreign 255 and every other cell come back as read.
        panel->DrawGrid1->SelectCell(3, 1);
        panel->DrawGrid1->SelectCell(3, 1);
        EXPECT_EQ(panel->Cells()[3][1], TSchedulerSettingsObj::UnlimitedColor);
        // Three clicks bring the cell back: the text is written exactly as read.
        EXPECT_EQ(o.scheduler.SchedulerCellColors, stored);
    }
    // Destroying the panel at the end of the block stores the grid once more and runs the timer a
    // fourth time: three edits plus one on close.
    EXPECT_EQ(o.scheduler.SchedulerCellColors, stored);
    EXPECT_EQ(o.timerCalls, (QStringList{"run", "run", "run", "run"})) << "and once more on close";
}

// The scheduler window and the panel edit the same settings object, so an edit in either one shows
// in the other without a refresh.
TEST(NetworkPanel, AGridEditedInTheSchedulerWindowShowsInTheOpenPanel)
{
    Objects o;
    o.scheduler.Enabled = true;
    auto panel = o.Panel();
    TSessionParamsObj session;
    auto *window = new TBandwidthMgrForm(&o.scheduler, &session, {});
    window->DrawGrid1->SelectCell(5, 2); // Wednesday 05:00: unlimited -> limited
    EXPECT_EQ(panel->Cells()[5][2], TSchedulerSettingsObj::LimitedColor);
    window->close();
    // Delivers any pending deferred-delete events, so whatever the close queued has run before the
    // panel edits the grid.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // And back: the panel's edit is the window's too, and neither overwrites the other.
    panel->DrawGrid1->SelectCell(4, 2);
    // Both edits are in the stored grid: the panel's edit of Wednesday 04:00 did not undo the
    // window's edit of 05:00.
    EXPECT_EQ(o.scheduler.Grid()[5][2], TSchedulerSettingsObj::LimitedColor);
    EXPECT_EQ(o.scheduler.Grid()[4][2], TSchedulerSettingsObj::LimitedColor);
}

TEST(NetworkPanel, ClickingACellCyclesItsStateAndShowsItsHour)
{
    Objects o;
    o.scheduler.Enabled = true;
    o.scheduler.SchedulerCellColors = StoredGridText();
    auto panel = o.Panel();
    panel->show();
    // Column x is hour x and row y is day y, CellSize pixels apart. The +5 puts the click inside
    // the cell, so hour 12 in row 5 is Saturday noon.
    const int cell = panel->DrawGrid1->CellSize();
    // Saturday 12:00 holds a foreign colour: unlimited at the first click.
    QTest::mouseClick(panel->DrawGrid1, Qt::LeftButton, {}, QPoint(12 * cell + 5, 5 * cell + 5));
    EXPECT_EQ(panel->Cells()[12][5], TSchedulerSettingsObj::UnlimitedColor);
    EXPECT_EQ(panel->LabelTime->text(), "Saturday, 12:00 - 12:59");
    // Monday 09:00 is limited in the default pattern.
    const qint32 expected[] = {TSchedulerSettingsObj::PausedColor, TSchedulerSettingsObj::UnlimitedColor,
                               TSchedulerSettingsObj::LimitedColor};
    // Monday 09:00 starts limited, so three clicks go to paused, then unlimited, then back to
    // limited.
    for (qint32 color : expected) {
        QTest::mouseClick(panel->DrawGrid1, Qt::LeftButton, {}, QPoint(9 * cell + 5, 0 * cell + 5));
        EXPECT_EQ(panel->Cells()[9][0], color);
    }
    EXPECT_EQ(panel->LabelTime->text(), "Monday, 09:00 - 09:59");
    // Moving onto a cell with the keyboard selects and advances it once.
    const qint32 before = panel->Cells()[10][0];
    // Right moves the current cell from hour 9 to hour 10 and advances that cell once, as a click
    // would.
    QTest::keyClick(panel->DrawGrid1, Qt::Key_Right);
    EXPECT_EQ(panel->DrawGrid1->CurrentColumn(), 10);
    EXPECT_EQ(panel->Cells()[10][0], ScheduleCells::Advance(before));
    EXPECT_EQ(panel->LabelTime->text(), "Monday, 10:00 - 10:59");
    EXPECT_EQ(ScheduleCells::TimeText(0, 6), "Sunday, 00:00 - 00:59");
    EXPECT_EQ(ScheduleCells::TimeText(23, 3), "Thursday, 23:00 - 23:59");
    // An hour outside 0..23 gives an empty text.
    EXPECT_EQ(ScheduleCells::TimeText(24, 0), "");
}

TEST(NetworkPanel, AdvancingCyclesThroughTheThreeStates)
{
    using S = TSchedulerSettingsObj;
    EXPECT_EQ(ScheduleCells::Advance(S::UnlimitedColor), S::LimitedColor);
    EXPECT_EQ(ScheduleCells::Advance(S::LimitedColor), S::PausedColor);
    EXPECT_EQ(ScheduleCells::Advance(S::PausedColor), S::UnlimitedColor);
    // Any value that is not one of the three states, such as 0 here or 255 above, advances to
    // unlimited.
    EXPECT_EQ(ScheduleCells::Advance(0), S::UnlimitedColor);
    EXPECT_EQ(ScheduleCells::ToQColor(S::LimitedColor), QColor(0x00, 0x99, 0xFF));
}

// An empty or blank text, too few values, or only the first six values of a good grid all fall
// back to the whole default pattern.
TEST(NetworkPanel, BadOrShortStoredGridsShowTheDefaultPattern)
{
    for (const QString &text :
         {QString(), QString("  \t"), QString("1,2,3"),
          TSchedulerSettingsObj::GridText(TSchedulerSettingsObj::DefaultGrid()).section(',', 0, 5)}) {
        SCOPED_TRACE(text.toStdString());
        Objects o;
        o.scheduler.SchedulerCellColors = text;
        auto panel = o.Panel();
        EXPECT_EQ(panel->Cells(), TSchedulerSettingsObj::DefaultGrid());
    }
    Objects o;
    TSchedulerSettingsObj::TGrid paused;
    for (auto &hour : paused)
        hour.fill(TSchedulerSettingsObj::PausedColor);
    // Takes a fully paused grid with its first value replaced by "abc". Only that cell, Monday
    // 00:00, falls to unlimited while the rest stay paused, so one bad value spoils one cell, not
    // the whole grid.
    QString text = TSchedulerSettingsObj::GridText(paused);
    text.replace(text.indexOf(QString::number(TSchedulerSettingsObj::PausedColor)),
                 QString::number(TSchedulerSettingsObj::PausedColor).size(), "abc");
    o.scheduler.SchedulerCellColors = text;
    auto panel = o.Panel();
    EXPECT_EQ(panel->Cells()[0][0], TSchedulerSettingsObj::UnlimitedColor);
    EXPECT_EQ(panel->Cells()[1][0], TSchedulerSettingsObj::PausedColor);
}

// An enabled schedule that never left the default pattern has no stored grid:
// the timer must find the pattern the panel showed once the panel goes.
TEST(NetworkPanel, ClosingStoresTheDefaultPatternShownForAnEmptyOrShortSchedule)
{
    const QString defaultText = TSchedulerSettingsObj::GridText(TSchedulerSettingsObj::DefaultGrid());
    for (const QString &text : {QString(), QString("1,2,3"), defaultText.section(',', 0, 5)}) {
        SCOPED_TRACE(text.left(40).toStdString());
        Objects o;
        o.scheduler.Enabled = true;
        o.scheduler.SchedulerCellColors = text;
        auto panel = o.Panel();
        panel->show();
        EXPECT_EQ(panel->Cells(), TSchedulerSettingsObj::DefaultGrid());
        // Destroying the panel is what writes the default text it showed and makes the one timer
        // call.
        panel.reset();
        EXPECT_EQ(o.scheduler.SchedulerCellColors, defaultText);
        EXPECT_EQ(o.timerCalls, QStringList{"run"}) << "followed once on close";
    }
}

// Turning the scheduler on or off and each rate change call RunOnce at once. On, two rates and off
// make four calls.
TEST(NetworkPanel, TheSchedulerSwitchAndRatesAreFollowedAtOnceAsTheHintSays)
{
    Objects o;
    auto panel = o.Panel();
    EXPECT_EQ(panel->CheckBox8->toolTip(), "Settings are applied at once");
    EXPECT_TRUE(o.timerCalls.isEmpty()) << "showing the stored state runs nothing";
    panel->CheckBox8->click();
    EXPECT_TRUE(o.scheduler.Enabled);
    EXPECT_EQ(o.timerCalls, QStringList{"run"});
    panel->SpinEdit9->setValue(20);
    panel->SpinEdit10->setValue(30);
    EXPECT_EQ(o.timerCalls, (QStringList{"run", "run", "run"}));
    panel->CheckBox8->click();
    EXPECT_FALSE(o.scheduler.Enabled);
    EXPECT_EQ(o.timerCalls.size(), 4);
}

// With the scheduler off, the grid is disabled and drawn without colours, yet the five patterns in
// ComboBox5 still fill it.
TEST(NetworkPanel, PatternsFillTheGridEvenWhileTheScheduleIsOff)
{
    Objects o;
    o.scheduler.Enabled = false;
    auto panel = o.Panel();
    EXPECT_FALSE(panel->DrawGrid1->Colored());
    EXPECT_FALSE(panel->DrawGrid1->isEnabled());
    EXPECT_FALSE(panel->ComboBox5->isEnabled());
    EXPECT_EQ(panel->ComboBox5->count(), 5);
    EXPECT_EQ(panel->ComboBox5->itemText(0), "(Reset Grid)");

    const struct
    {
        int item;
        qint32 weekend, mondayNoon;
    } cases[] = {{3, TSchedulerSettingsObj::LimitedColor, TSchedulerSettingsObj::LimitedColor},
                 {4, TSchedulerSettingsObj::PausedColor, TSchedulerSettingsObj::PausedColor},
                 {0, TSchedulerSettingsObj::PausedColor, TSchedulerSettingsObj::PausedColor},
                 {2, TSchedulerSettingsObj::UnlimitedColor, TSchedulerSettingsObj::UnlimitedColor},
                 {1, TSchedulerSettingsObj::UnlimitedColor, TSchedulerSettingsObj::LimitedColor}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        panel->ComboBox5->setCurrentIndex(c.item);
        // ComboBox5CloseUp applies the current item's pattern and then sets the list back to item
        // 0.
        panel->ComboBox5CloseUp();
        EXPECT_EQ(panel->ComboBox5->currentIndex(), 0);
        EXPECT_EQ(panel->Cells()[12][6], c.weekend);
        EXPECT_EQ(panel->Cells()[12][0], c.mondayNoon);
    }
    // Turning the scheduler on colours the grid and enables the pattern list and the rate fields.
    panel->CheckBox8->click();
    EXPECT_TRUE(o.scheduler.Enabled);
    EXPECT_TRUE(panel->DrawGrid1->Colored());
    EXPECT_TRUE(panel->ComboBox5->isEnabled());
    EXPECT_TRUE(panel->SpinEdit9->isEnabled());
    // The grid left by item 1 is stored on close, and it is expected to match the default grid
    // text.
    panel.reset();
    EXPECT_EQ(o.scheduler.SchedulerCellColors,
              TSchedulerSettingsObj::GridText(TSchedulerSettingsObj::DefaultGrid()));
}

// The import copies the chosen file to the filter path. It keeps comment and rule lines, drops
// blank and bad lines, and ends every kept line with CR LF.
TEST(NetworkPanel, ImportCopiesTheFilterRulesWithCrLfAndReportsBadLines)
{
    const QString source = bwtest::TestRoot() + "/picked/filter.dat";
    WriteFile(source, "# comment\n"
                      "001.009.096.105 - 001.009.096.105 , 000 , Some range\n"
                      "this is not a rule\n"
                      "\n"
                      "10.0.0.0 - 10.0.0.255 , 200 , allowed level\r\n"
                      "300.1.1.1 - 300.1.1.2 , 0 , bad address\n"
                      "::1 - ::2 , 10 , v6\n");
    Objects o;
    o.session.ip_filtering = 1;
    auto panel = o.Panel();
    QWidget *askedBy = nullptr;
    // The hook stands in for the file dialog and is given the panel as parent.
    panel->OpenIpFilterFile = [&](QWidget *parent) {
        askedBy = parent;
        return source;
    };
    ASSERT_TRUE(panel->Button1->isEnabled());
    panel->Button1->click();
    EXPECT_EQ(askedBy, panel.get());
    const QString target = TEasyTaskPanelForm2::IpFilterPath();
    EXPECT_TRUE(target.endsWith("/Brambleworth/ipfilter.dat"));
    EXPECT_EQ(ReadAll(target), "# comment\r\n"
                               "001.009.096.105 - 001.009.096.105 , 000 , Some range\r\n"
                               "10.0.0.0 - 10.0.0.255 , 200 , allowed level\r\n"
                               "::1 - ::2 , 10 , v6\r\n");
    const QString log = ReadAll(ErrorLog().FileName());
    EXPECT_TRUE(log.contains("lines 3, 6")) << log.toStdString();

    // A file without a single rule is refused and the filter in place stays.
    const QString wrong = bwtest::TestRoot() + "/picked/notes.txt";
    WriteFile(wrong, "hello\nworld\n");
    // A file with no rule at all returns false and leaves the existing filter as it is. A missing
    // file does the same and is logged by name.
    EXPECT_FALSE(TEasyTaskPanelForm2::ImportIpFilter(wrong));
    EXPECT_TRUE(ReadAll(target).startsWith("# comment\r\n"));
    EXPECT_FALSE(TEasyTaskPanelForm2::ImportIpFilter(bwtest::TestRoot() + "/picked/missing.dat"));
    EXPECT_TRUE(ReadAll(ErrorLog().FileName()).contains("missing.dat"));
    EXPECT_TRUE(ReadAll(target).startsWith("# comment\r\n"));

    // A failed import through the button is told to the user, not only logged.
    QStringList told;
    // The failure hook gets the panel as parent and the message text.
    panel->ShowImportFailure = [&](QWidget *parent, const QString &text) {
        EXPECT_EQ(parent, panel.get());
        told << text;
    };
    panel->OpenIpFilterFile = [&](QWidget *) { return wrong; };
    panel->Button1->click();
    panel->OpenIpFilterFile = [&](QWidget *) { return bwtest::TestRoot() + "/picked/missing.dat"; };
    panel->Button1->click();
    ASSERT_EQ(told.size(), 2);
    // The no-rule message quotes the path. For the unreadable file, only the start of the message
    // is checked.
    EXPECT_EQ(told[0], QString("\"%1\" holds no IP filter rule; nothing was imported.").arg(wrong));
    EXPECT_TRUE(told[1].startsWith("The IP filter file \"" + bwtest::TestRoot() +
                                   "/picked/missing.dat\" cannot be read"))
        << told[1].toStdString();
    panel->OpenIpFilterFile = [&](QWidget *) { return source; };
    panel->Button1->click();
    EXPECT_EQ(told.size(), 2); // a good import says nothing

    // Cancelling the dialog imports nothing.
    panel->OpenIpFilterFile = [](QWidget *) { return QString(); };
    // The target is removed first, so any write caused by an empty path would show up.
    QFile::remove(target);
    panel->Button1->click();
    EXPECT_FALSE(QFile::exists(target));
}

// Values stored after construction appear once the panel is shown, because showing refreshes the
// controls. No grid cell is selected yet (-1) and no hour text is shown.
TEST(NetworkPanel, ShowingThePanelRefreshesAndSetsTheLimitHints)
{
    Objects o;
    auto panel = o.Panel();
    o.session.listen_port_lo = 5000;
    o.session.listen_port_hi = 5000;
    o.proxy.password = "hidden";
    panel->show();
    EXPECT_EQ(panel->SpinEdit1->value(), 5000);
    EXPECT_EQ(panel->LabelTime->text(), "");
    EXPECT_EQ(panel->DrawGrid1->CurrentColumn(), -1);
    EXPECT_EQ(panel->SpinEdit11->toolTip(), "At least two per torrent");
    EXPECT_EQ(panel->SpinEdit12->toolTip(), "At least one per torrent");
    EXPECT_EQ(panel->GroupBox7->title(), "Bandwidth Scheduler");
    EXPECT_EQ(panel->CheckBox8->toolTip(), "Settings are applied at once");
    EXPECT_EQ(panel->Edit3->text(), "hidden");
    // The password is shown masked, as six mask characters for six letters.
    EXPECT_EQ(panel->Edit3->displayText().size(), 6);
    EXPECT_FALSE(panel->Edit3->displayText().contains("hidden"));
}

} // namespace
