/*
 * Builds the network options panel and writes each edit straight into the settings objects it was
 * given: session parameters, DHT, encryption, proxy and scheduler. The constructor builds the
 * groups, connects the handlers and then loads every control with RefreshControls, which also runs
 * on each non-spontaneous show and mostly blocks signals so loading writes nothing back. The
 * scheduler grid lives in m_cells, parsed from the stored colour text and written back through
 * TScheduleGridEdits after each edit; the panel listens to that hub's written signal for edits
 * made by other editors. The timer hook runs once after switch, rate and grid changes. The IP
 * filter import checks a chosen file line by line and saves only its good lines to a fixed path.
 */
#include "BWFPNetworkUnit.h"

#include "DialogHost.h"
#include "DialogPrompts.h"
#include "ErrorLogUnit.h"
#include "ImageLists.h"
#include "SpecialFolders.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>
#include <typeinfo>

namespace {

// Pixel height of each day label; the same size is handed to the grid, so the labels line up with
// its rows.
constexpr int CellSize = 22;

// Typed text outside the range is corrected to the nearest bound rather than reverted; for
// example, 70000 in a 0 to 65535 port field becomes 65535.
QSpinBox *NewSpin(QWidget *parent, int min, int max, int value, const QString &hint = {})
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(min, max);
    spin->setValue(value);
    spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    spin->setToolTip(hint);
    return spin;
}

// A lower-case entry of at most maxLength characters.
QLineEdit *NewEdit(QWidget *parent, int maxLength, bool lowerCase)
{
    auto *edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    // With lowerCase set, any change that brings in upper-case letters is replaced by its
    // lower-case form and the cursor is put back. The replacement emits textChanged again, and
    // that call returns at once because the text is already lower case.
    if (lowerCase)
        QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString &text) {
            const QString lower = text.toLower();
            if (lower == text) return;
            const int pos = edit->cursorPosition();
            edit->setText(lower);
            edit->setCursorPosition(pos);
        });
    return edit;
}

// The index order is what the policy fields store: 0 forced, 1 enabled, 2 disabled.
QStringList EncPolicyItems()
{
    return {QStringLiteral("forced"), QStringLiteral("enabled"), QStringLiteral("disabled")};
}

// A stored choice shown in a combo box; out-of-range values show no item.
void ShowIndex(QComboBox *box, int index)
{
    const QSignalBlocker block(box);
    // Index -1 clears the shown item, so a stored value of 5 in a three-item box shows nothing.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

void ShowSpin(QSpinBox *spin, int value)
{
    const QSignalBlocker block(spin);
    spin->setValue(value); // clamped to the field's range
}

void ShowCheck(QCheckBox *box, bool checked)
{
    const QSignalBlocker block(box);
    box->setChecked(checked);
}

void ShowText(QLineEdit *edit, const QString &text)
{
    const QSignalBlocker block(edit);
    edit->setText(text);
}

// Limits where 0 or less means no limit are stored as -1.
int LimitValue(int value)
{
    // For example, 0 and -1 both store -1, and 25 stores 25.
    return value <= 0 ? -1 : value;
}

bool ParseFilterAddress(const QString &text, bool &isV4)
{
    const QString t = text.trimmed();
    if (t.contains(':')) {
        QHostAddress address;
        if (!address.setAddress(t) || address.protocol() != QAbstractSocket::IPv6Protocol) return false;
        isV4 = false;
        return true;
    }
    // eMule pads octets with zeros ("001.009.096.105").
    const QStringList parts = t.split('.');
    if (parts.size() != 4) return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        for (QChar c : part)
            if (!c.isDigit() || c.unicode() > 127) return false;
        if (part.toInt() > 255) return false;
    }
    isV4 = true;
    return true;
}

} // namespace

// Collects the five objects of the current settings. With none current, the pointers are left as
// default-constructed, and the panel's constructor asserts that all five are set.
TNetworkPanelSettings TNetworkPanelSettings::Current()
{
    TNetworkPanelSettings s;
    if (TSettingsObjects *objects = TSettingsObjects::Current()) {
        s.sessionParams = objects->sessionParams.get();
        s.dhtSettings = objects->dhtSettings.get();
        s.peSettings = objects->peSettings.get();
        s.proxySettings = objects->proxySettings.get();
        s.schedulerSettings = objects->schedulerSettings.get();
    }
    return s;
}

// The panel keeps only pointers into the settings objects. Handlers and the destructor write
// through them, so the objects must stay valid while the panel exists.
TEasyTaskPanelForm2::TEasyTaskPanelForm2(const TNetworkPanelSettings &settings, TSchedulerTimerHooks timer,
                                         QWidget *parent)
    : QWidget(parent), m_settings(settings), m_timer(std::move(timer))
{
    Q_ASSERT(m_settings.sessionParams && m_settings.dhtSettings && m_settings.peSettings &&
             m_settings.proxySettings && m_settings.schedulerSettings);
    // m_cells is filled before the grid is built, because the grid is handed its address.
    LoadGridColors();
    // The scheduler window may edit the same grid while this panel is open.
    connect(&TScheduleGridEdits::Instance(), &TScheduleGridEdits::written, this,
            [this](const TSchedulerSettingsObj *settings, const QObject *editor) {
                // Edits this panel wrote itself, and edits to any other scheduler object, are
                // ignored.
                if (settings != m_settings.schedulerSettings || editor == this) return;
                LoadGridColors();
                DrawGrid1->update();
            });

    auto *layout = new QVBoxLayout(this);
    BuildScheduler();
    BuildTcpIp();
    BuildDht();
    BuildPortMapping();
    BuildIpFilter();
    BuildEncryption();
    BuildProxy();
    // Groups are laid out in this order, scheduler first, with the reset button right-aligned
    // beneath all of them.
    for (QGroupBox *box : {GroupBox7, GroupBox1, GroupBox2, GroupBox3, GroupBox4, GroupBox5, GroupBox6})
        layout->addWidget(box);
    auto *resetRow = new QHBoxLayout;
    resetRow->addStretch();
    resetRow->addWidget(Button2);
    layout->addLayout(resetRow);
    layout->addStretch();
    // Connect runs before RefreshControls so that the two boxes it sets without a blocker reach
    // their handlers.
    Connect();
    RefreshControls();
}

TEasyTaskPanelForm2::~TEasyTaskPanelForm2()
{
    // Every grid edit is stored already, but a stored text that lacks a day or
    // an hour shows as the default pattern without being it: store what was
    // shown. The switch and rates edited here take effect now rather than at
    // the next tick.
    if (m_settings.schedulerSettings->SchedulerCellColors != TSchedulerSettingsObj::GridText(m_cells))
        SaveGridColors();
    if (m_timer.RunOnce) m_timer.RunOnce();
}

// Fixed target of every import, under the common application-data folder; ImportIpFilter creates
// the folder if it is missing.
QString TEasyTaskPanelForm2::IpFilterPath()
{
    return SpecialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("Brambleworth/ipfilter.dat");
}

void TEasyTaskPanelForm2::BuildScheduler()
{
    GroupBox7 = new QGroupBox(QStringLiteral("Bandwidth Scheduler"), this);
    GroupBox7->setToolTip(QStringLiteral("Uses global limits set before enabling the scheduler"));
    // The group tracks its own mouse moves and filters them, so eventFilter can clear the time
    // label once the pointer leaves the grid for the group.
    GroupBox7->setMouseTracking(true);
    GroupBox7->installEventFilter(this);
    auto *grid = new QGridLayout(GroupBox7);

    CheckBox8 = new QCheckBox(QStringLiteral("Enable"), GroupBox7);
    CheckBox8->setToolTip(QStringLiteral("Settings are applied at once"));
    grid->addWidget(CheckBox8, 0, 0, 1, 2);

    auto *upLabel = new QLabel(QStringLiteral("* Limit upload rate (Kb/s):"), GroupBox7);
    // Rates are shown in Kb/s and stored times 1024; for example, 500 here stores 512000.
    SpinEdit9 = NewSpin(GroupBox7, 0, 500, 0, QStringLiteral("0 means unlimited speed"));
    auto *downLabel = new QLabel(QStringLiteral("* Limit download rate (Kb/s):"), GroupBox7);
    SpinEdit10 = NewSpin(GroupBox7, 0, 1000, 0, QStringLiteral("0 means unlimited speed"));
    grid->addWidget(upLabel, 1, 0);
    grid->addWidget(SpinEdit9, 1, 1);
    grid->addWidget(downLabel, 2, 0);
    grid->addWidget(SpinEdit10, 2, 1);

    auto *days = new QVBoxLayout;
    days->setSpacing(0);
    QList<QWidget *> dayLabels;
    // One label per day name, fixed to the cell height so each label stands beside its row of the
    // grid.
    for (const char *name : ScheduleCells::DayNames) {
        auto *label = new QLabel(QLatin1String(name), GroupBox7);
        label->setFixedHeight(CellSize);
        days->addWidget(label);
        dayLabels << label;
    }
    // The grid is given m_cells to show and reports clicks and hovers as signals; the cell edits
    // themselves are made in this panel's handlers.
    DrawGrid1 = new TScheduleGrid(&m_cells, CellSize, GroupBox7);
    DrawGrid1->setToolTip(QStringLiteral("Select cells to modify bandwidth settings"));
    auto *gridRow = new QHBoxLayout;
    gridRow->addLayout(days);
    gridRow->addWidget(DrawGrid1);
    gridRow->addStretch();
    grid->addLayout(gridRow, 3, 0, 1, 2);

    auto *legend = new QHBoxLayout;
    PaintBox1 =
        new TScheduleLegendBox(TSchedulerSettingsObj::UnlimitedColor,
                               QStringLiteral("Unlimited - Uses global bandwidth limits."), 14, GroupBox7);
    PaintBox2 =
        new TScheduleLegendBox(TSchedulerSettingsObj::LimitedColor,
                               QStringLiteral("Limited - Uses scheduler's bandwidth limits."), 14, GroupBox7);
    PaintBox3 = new TScheduleLegendBox(TSchedulerSettingsObj::PausedColor,
                                       QStringLiteral("Paused - Stops all torrents."), 14, GroupBox7);
    auto *label25 = new QLabel(QStringLiteral("Unlimited"), GroupBox7);
    auto *label26 = new QLabel(QStringLiteral("Limited"), GroupBox7);
    auto *label27 = new QLabel(QStringLiteral("Paused"), GroupBox7);
    legend->addWidget(PaintBox1);
    legend->addWidget(label25);
    legend->addWidget(PaintBox2);
    legend->addWidget(label26);
    legend->addWidget(PaintBox3);
    legend->addWidget(label27);
    legend->addStretch();
    LabelTime = new QLabel(QStringLiteral("Monday, 00:00 - 00:59"), GroupBox7);
    legend->addWidget(LabelTime);
    // The pattern box reports when it closes; ComboBox5CloseUp applies the choice and then puts
    // the box back to item 0.
    ComboBox5 = new TCloseUpComboBox(GroupBox7);
    ComboBox5->addItems(ScheduleCells::PatternItems());
    ComboBox5->setToolTip(QStringLiteral("Applies different patterns to the grid..."));
    legend->addWidget(ComboBox5);
    grid->addLayout(legend, 4, 0, 1, 2);
    auto *note = new QLabel(QStringLiteral("(*) Zero means unlimited bandwidth..."), GroupBox7);
    grid->addWidget(note, 5, 0, 1, 2);

    // The controls CheckBox8Click enables or disables together; the three colour swatches are
    // hidden or shown instead.
    m_scheduleControls = {LabelTime, label25,   label26,    label27,   DrawGrid1, upLabel,
                          SpinEdit9, downLabel, SpinEdit10, ComboBox5, note};
    m_scheduleControls << dayLabels;
}

void TEasyTaskPanelForm2::BuildTcpIp()
{
    GroupBox1 = new QGroupBox(QStringLiteral("TCP/IP Settings"), this);
    auto *grid = new QGridLayout(GroupBox1);
    // Both ports start at 6881 with the range box off, so the second port field starts greyed.
    SpinEdit1 = NewSpin(GroupBox1, 0, 65535, 6881);
    chkTo = new QCheckBox(QStringLiteral("to"), GroupBox1);
    SpinEdit2 = NewSpin(GroupBox1, 0, 65535, 6881);
    ShowEnabled(SpinEdit2, false);
    auto *ports = new QHBoxLayout;
    ports->addWidget(SpinEdit1);
    ports->addWidget(chkTo);
    ports->addWidget(SpinEdit2);
    grid->addWidget(new QLabel(QStringLiteral("Open a single TCP port to listen on from:"), GroupBox1), 0, 0);
    grid->addLayout(ports, 0, 1);
    // The limit fields allow -1, and LimitValue stores any value of 0 or less as -1.
    SpinEdit4 = NewSpin(GroupBox1, -1, 10, 10);
    grid->addWidget(new QLabel(QStringLiteral("Limit the number of half-open connexions to:"), GroupBox1), 1,
                    0);
    grid->addWidget(SpinEdit4, 1, 1);
    SpinEdit11 = NewSpin(GroupBox1, -1, 500, 50);
    grid->addWidget(new QLabel(QStringLiteral("Max connections limit:"), GroupBox1), 2, 0);
    grid->addWidget(SpinEdit11, 2, 1);
    SpinEdit12 = NewSpin(GroupBox1, -1, 50, 5);
    grid->addWidget(new QLabel(QStringLiteral("Max uploads limit:"), GroupBox1), 3, 0);
    grid->addWidget(SpinEdit12, 3, 1);
    // Interface names are case-sensitive here ("enp0s3", "Wlan0" both occur).
    Edit4 = NewEdit(GroupBox1, 255, false);
    grid->addWidget(new QLabel(QStringLiteral("Bind to interface (listener socket): "), GroupBox1), 4, 0);
    grid->addWidget(Edit4, 4, 1);
}

void TEasyTaskPanelForm2::BuildDht()
{
    GroupBox2 = new QGroupBox(QStringLiteral("Distributed Hash Tables"), this);
    auto *grid = new QGridLayout(GroupBox2);
    CheckBox2 = new QCheckBox(QStringLiteral("Enable DHT"), GroupBox2);
    // DHT and the three discovery boxes start checked; RefreshControls replaces these values with
    // the stored ones at once.
    CheckBox2->setChecked(true);
    grid->addWidget(CheckBox2, 0, 0, 1, 2);
    SpinEdit3 = NewSpin(GroupBox2, 0, 65535, 0);
    grid->addWidget(
        new QLabel(QStringLiteral("On UDP service port (0 means same as TCP interface):"), GroupBox2), 1, 0);
    grid->addWidget(SpinEdit3, 1, 1);
    SpinEdit5 = NewSpin(GroupBox2, 0, 300, 50);
    grid->addWidget(new QLabel(QStringLiteral("Max peers reply:"), GroupBox2), 2, 0);
    grid->addWidget(SpinEdit5, 2, 1);
    SpinEdit6 = NewSpin(GroupBox2, 0, 100, 20);
    grid->addWidget(new QLabel(QStringLiteral("Max fail count:"), GroupBox2), 3, 0);
    grid->addWidget(SpinEdit6, 3, 1);
    SpinEdit7 = NewSpin(GroupBox2, 1, 10, 5);
    grid->addWidget(new QLabel(QStringLiteral("Search branching:"), GroupBox2), 4, 0);
    grid->addWidget(SpinEdit7, 4, 1);
}

void TEasyTaskPanelForm2::BuildPortMapping()
{
    GroupBox3 = new QGroupBox(QStringLiteral("Port Forwarding, Port Mappings and Local Network"), this);
    auto *box = new QVBoxLayout(GroupBox3);
    CheckBox3 = new QCheckBox(QStringLiteral("UPnP (Universal Plug and Play)"), GroupBox3);
    CheckBox4 = new QCheckBox(QStringLiteral("NAT-PMP (Network Address Traversal)"), GroupBox3);
    CheckBox5 = new QCheckBox(QStringLiteral("LSD (Local Service Discovery)"), GroupBox3);
    for (QCheckBox *check : {CheckBox3, CheckBox4, CheckBox5}) {
        check->setChecked(true);
        box->addWidget(check);
    }
}

void TEasyTaskPanelForm2::BuildIpFilter()
{
    GroupBox4 = new QGroupBox(QStringLiteral("IP Filtering"), this);
    auto *box = new QHBoxLayout(GroupBox4);
    CheckBox6 = new QCheckBox(QStringLiteral("Enable IP filtering"), GroupBox4);
    Button1 = new QPushButton(QStringLiteral("Import ipfilter.dat file"), GroupBox4);
    // Import stays disabled until filtering is on; the CheckBox6 handler and RefreshControls keep
    // it in step.
    Button1->setEnabled(false);
    box->addWidget(CheckBox6);
    box->addWidget(Button1);
    box->addStretch();
    // The reset button belongs to the panel, not to this group; the constructor places it below
    // all the groups.
    Button2 = new QPushButton(QStringLiteral("Reset (use default settings everywhere)"), this);
    ImageLists::SetButtonPicture(Button2, QStringLiteral("bkReset"));
}

void TEasyTaskPanelForm2::BuildEncryption()
{
    GroupBox5 = new QGroupBox(QStringLiteral("Encryption Policy"), this);
    auto *grid = new QGridLayout(GroupBox5);
    ComboBox1 = new QComboBox(GroupBox5);
    ComboBox1->addItems(EncPolicyItems());
    // The built-in choice is index 1, enabled, for both directions; the level starts at index 2,
    // both.
    ComboBox1->setCurrentIndex(1);
    ComboBox2 = new QComboBox(GroupBox5);
    ComboBox2->addItems(EncPolicyItems());
    ComboBox2->setCurrentIndex(1);
    ComboBox3 = new QComboBox(GroupBox5);
    ComboBox3->addItems({QStringLiteral("plaintext"), QStringLiteral("rc4"), QStringLiteral("both")});
    ComboBox3->setCurrentIndex(2);
    CheckBox7 = new QCheckBox(QStringLiteral("Prefer RC4"), GroupBox5);
    grid->addWidget(new QLabel(QStringLiteral("Outbound encryption policy:"), GroupBox5), 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Inbound encryption policy:"), GroupBox5), 1, 0);
    grid->addWidget(ComboBox2, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Allowed encryption level:"), GroupBox5), 2, 0);
    grid->addWidget(ComboBox3, 2, 1);
    grid->addWidget(CheckBox7, 3, 0, 1, 2);
}

void TEasyTaskPanelForm2::BuildProxy()
{
    GroupBox6 = new QGroupBox(QStringLiteral("Proxy Settings"), this);
    auto *grid = new QGridLayout(GroupBox6);
    ComboBox4 = new QComboBox(GroupBox6);
    ComboBox4->addItems({QStringLiteral("none"), QStringLiteral("socks4"), QStringLiteral("socks5"),
                         QStringLiteral("socks5_pw"), QStringLiteral("http"), QStringLiteral("http_pw")});
    // Host names are forced to lower case; the user name and password keep the case they were
    // typed in.
    Edit1 = NewEdit(GroupBox6, 255, true);
    SpinEdit8 = NewSpin(GroupBox6, 0, 65535, 0);
    Edit2 = NewEdit(GroupBox6, 127, false);
    Edit3 = NewEdit(GroupBox6, 127, false);
    // A secret: never shown in clear text.
    Edit3->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(QStringLiteral("Proxy type:"), GroupBox6), 0, 0);
    grid->addWidget(ComboBox4, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hostname:"), GroupBox6), 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Port:"), GroupBox6), 2, 0);
    grid->addWidget(SpinEdit8, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Username:"), GroupBox6), 3, 0);
    grid->addWidget(Edit2, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Password:"), GroupBox6), 4, 0);
    grid->addWidget(Edit3, 4, 1);
    // Type 0, none, starts with every proxy field disabled.
    EnableProxyFields(0);
}

void TEasyTaskPanelForm2::Connect()
{
    // The lambdas capture these raw pointers, so each edit writes straight into its object.
    auto *sp = m_settings.sessionParams;
    auto *dht = m_settings.dhtSettings;
    auto *pe = m_settings.peSettings;
    auto *proxy = m_settings.proxySettings;
    auto *sched = m_settings.schedulerSettings;

    connect(CheckBox8, &QCheckBox::toggled, this, &TEasyTaskPanelForm2::CheckBox8Click);
    // The schedule timer keeps running while the panel is open: the user's
    // switch and rates are followed at once, not at the next minute.
    const auto runOnce = [this] {
        if (m_timer.RunOnce) m_timer.RunOnce();
    };
    // clicked comes only from the user, so RefreshControls setting the box does not run the timer;
    // the toggled connection above updates the controls in both cases.
    connect(CheckBox8, &QCheckBox::clicked, this, runOnce);
    connect(SpinEdit9, &QSpinBox::valueChanged, this, [sched, runOnce](int v) {
        // Kb/s to bytes: 100 stores 102400.
        sched->LimitUploadRate = v * 1024;
        runOnce();
    });
    connect(SpinEdit10, &QSpinBox::valueChanged, this, [sched, runOnce](int v) {
        sched->LimitDownloadRate = v * 1024;
        runOnce();
    });
    connect(DrawGrid1, &TScheduleGrid::CellSelected, this, &TEasyTaskPanelForm2::DrawGrid1SelectCell);
    connect(DrawGrid1, &TScheduleGrid::MouseOverCell, this, &TEasyTaskPanelForm2::DrawGrid1MouseMove);
    connect(ComboBox5, &TCloseUpComboBox::CloseUp, this, &TEasyTaskPanelForm2::ComboBox5CloseUp);

    connect(SpinEdit1, &QSpinBox::valueChanged, this, &TEasyTaskPanelForm2::SpinEdit1Change);
    connect(chkTo, &QCheckBox::toggled, this, &TEasyTaskPanelForm2::chkToClick);
    connect(SpinEdit2, &QSpinBox::valueChanged, this, &TEasyTaskPanelForm2::SpinEdit2Change);
    // A 0 in any of these three limits is stored as -1.
    connect(SpinEdit4, &QSpinBox::valueChanged, this, [sp](int v) { sp->half_open_limit = LimitValue(v); });
    connect(SpinEdit11, &QSpinBox::valueChanged, this, [sp](int v) { sp->max_connections = LimitValue(v); });
    connect(SpinEdit12, &QSpinBox::valueChanged, this,
            [sp](int v) { sp->upload_slots_limit = LimitValue(v); });
    connect(Edit4, &QLineEdit::textChanged, this,
            [sp](const QString &t) { sp->bind_to_interface = t.trimmed(); });

    connect(CheckBox2, &QCheckBox::toggled, this, &TEasyTaskPanelForm2::CheckBox2Click);
    connect(SpinEdit3, &QSpinBox::valueChanged, this, [dht](int v) { dht->service_port = v; });
    connect(SpinEdit5, &QSpinBox::valueChanged, this, [dht](int v) { dht->max_peers_reply = v; });
    connect(SpinEdit6, &QSpinBox::valueChanged, this, [dht](int v) { dht->max_fail_count = v; });
    connect(SpinEdit7, &QSpinBox::valueChanged, this, [dht](int v) { dht->search_branching = v; });

    // The flags are stored as 1 or 0, and RefreshControls shows a box as checked only for an exact
    // 1.
    connect(CheckBox3, &QCheckBox::toggled, this, [sp](bool on) { sp->start_upnp = on ? 1 : 0; });
    connect(CheckBox4, &QCheckBox::toggled, this, [sp](bool on) { sp->start_natpmp = on ? 1 : 0; });
    connect(CheckBox5, &QCheckBox::toggled, this, [sp](bool on) { sp->start_lsd = on ? 1 : 0; });
    connect(CheckBox6, &QCheckBox::toggled, this, [this, sp](bool on) {
        sp->ip_filtering = on ? 1 : 0;
        Button1->setEnabled(on);
    });
    connect(Button1, &QPushButton::clicked, this, &TEasyTaskPanelForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TEasyTaskPanelForm2::Button2Click);

    // activated comes only from a user choice, so the indexes set by RefreshControls or
    // Button2Click write nothing by themselves; Button2Click calls the select handlers itself.
    connect(ComboBox1, &QComboBox::activated, this, &TEasyTaskPanelForm2::ComboBox1Select);
    connect(ComboBox2, &QComboBox::activated, this, &TEasyTaskPanelForm2::ComboBox2Select);
    connect(ComboBox3, &QComboBox::activated, this, &TEasyTaskPanelForm2::ComboBox3Select);
    connect(CheckBox7, &QCheckBox::toggled, this, [pe](bool on) { pe->prefer_rc4 = on ? 1 : 0; });

    connect(ComboBox4, &QComboBox::activated, this, &TEasyTaskPanelForm2::ComboBox4Select);
    connect(Edit1, &QLineEdit::textChanged, this,
            [this, proxy] { proxy->hostname = Edit1->text().trimmed(); });
    connect(SpinEdit8, &QSpinBox::valueChanged, this, [proxy](int v) { proxy->port = v; });
    connect(Edit2, &QLineEdit::textChanged, this,
            [proxy](const QString &t) { proxy->username = t.trimmed(); });
    // A password is taken as typed: blanks at its ends are part of it.
    connect(Edit3, &QLineEdit::textChanged, this, [proxy](const QString &t) { proxy->password = t; });
}

// Besides enabling the field, sets its text colour in all three palette groups: the window-text
// colour when enabled and the grey text colour when not, so the field looks the same whether its
// window is active or not.
void TEasyTaskPanelForm2::ShowEnabled(QWidget *field, bool enabled)
{
    field->setEnabled(enabled);
    QPalette palette = field->palette();
    const QColor text = enabled ? QApplication::palette(field).color(QPalette::Active, QPalette::WindowText)
                                : ScheduleCells::ToQColor(GreyTextColor);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, text);
    field->setPalette(palette);
}

void TEasyTaskPanelForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows, sent when the window system shows the window, leave the controls as they
    // are. Shows the program makes reload the controls and clear the selection and the time.
    if (event->spontaneous()) return;
    RefreshControls();
    DrawGrid1->ClearSelection();
    LabelTime->clear();
    SpinEdit11->setToolTip(QStringLiteral("At least two per torrent"));
    SpinEdit12->setToolTip(QStringLiteral("At least one per torrent"));
}

bool TEasyTaskPanelForm2::eventFilter(QObject *watched, QEvent *event)
{
    // Moving over the group outside the grid clears the time.
    if (watched == GroupBox7 && event->type() == QEvent::MouseMove) LabelTime->clear();
    // The event is never consumed here.
    return QWidget::eventFilter(watched, event);
}

void TEasyTaskPanelForm2::RefreshControls()
{
    const auto *sp = m_settings.sessionParams;
    const auto *dht = m_settings.dhtSettings;
    const auto *pe = m_settings.peSettings;
    const auto *proxy = m_settings.proxySettings;
    const auto *sched = m_settings.schedulerSettings;

    // The two boxes whose dependants must follow keep their handlers.
    CheckBox8->setChecked(sched->Enabled);
    // Called directly as well, because setChecked emits nothing when the box already has that
    // state, and the dependent controls must follow anyway.
    CheckBox8Click(sched->Enabled);
    // Stored bytes per second are shown in Kb/s, rounding down; for example, 102400 shows as 100.
    ShowSpin(SpinEdit9, sched->LimitUploadRate / 1024);
    ShowSpin(SpinEdit10, sched->LimitDownloadRate / 1024);
    ShowSpin(SpinEdit1, sp->listen_port_lo);
    // The second port never goes below the first; a stored reversed range
    // shows as the single first port.
    chkTo->setChecked(sp->listen_port_hi > sp->listen_port_lo);
    // Called directly for the same reason as CheckBox8Click.
    chkToClick(chkTo->isChecked());
    {
        const QSignalBlocker block(SpinEdit2);
        // The minimum is raised before the high port is shown, so a stored high port below the low
        // one is clamped up to it. For example, low 7000 with high 6000 shows 7000 in both fields,
        // with the range box off.
        SpinEdit2->setMinimum(SpinEdit1->value());
    }
    ShowSpin(SpinEdit2, sp->listen_port_hi);
    ShowSpin(SpinEdit4, sp->half_open_limit);
    ShowSpin(SpinEdit11, sp->max_connections);
    ShowSpin(SpinEdit12, sp->upload_slots_limit);
    ShowCheck(CheckBox6, sp->ip_filtering == 1);
    Button1->setEnabled(sp->ip_filtering == 1);
    ShowCheck(CheckBox3, sp->start_upnp == 1);
    ShowCheck(CheckBox4, sp->start_natpmp == 1);
    ShowCheck(CheckBox5, sp->start_lsd == 1);
    ShowCheck(CheckBox2, sp->start_dht == 1);
    // The UDP port field is greyed whenever DHT is off.
    ShowEnabled(SpinEdit3, sp->start_dht == 1);
    ShowSpin(SpinEdit3, dht->service_port);
    ShowSpin(SpinEdit5, dht->max_peers_reply);
    ShowSpin(SpinEdit6, dht->max_fail_count);
    ShowSpin(SpinEdit7, dht->search_branching);
    ShowIndex(ComboBox1, pe->out_enc_policy);
    ShowIndex(ComboBox2, pe->in_enc_policy);
    ShowIndex(ComboBox3, pe->allowed_enc_level);
    ShowCheck(CheckBox7, pe->prefer_rc4 == 1);
    // An out-of-range type shows no item, and EnableProxyFields then disables every proxy field.
    ShowIndex(ComboBox4, proxy->_type);
    // The host name is shown lower-cased whatever its stored case; the stored value changes only
    // once the field is edited.
    ShowText(Edit1, proxy->hostname.toLower());
    ShowSpin(SpinEdit8, proxy->port);
    ShowText(Edit2, proxy->username);
    ShowText(Edit3, proxy->password);
    ShowText(Edit4, sp->bind_to_interface);
    EnableProxyFields(proxy->_type);
}

// Both applies and stores the switch. Turning it off clears the hover time and the selection.
// Either way, the schedule controls are enabled or disabled together, the swatches are shown only
// when it is on, and the grid is told whether to draw its colours.
void TEasyTaskPanelForm2::CheckBox8Click(bool checked)
{
    if (!checked) {
        LabelTime->clear();
        DrawGrid1->ClearSelection();
    }
    for (QWidget *control : std::as_const(m_scheduleControls))
        control->setEnabled(checked);
    for (QWidget *box : {PaintBox1, PaintBox2, PaintBox3})
        box->setVisible(checked);
    m_settings.schedulerSettings->Enabled = checked;
    DrawGrid1->SetColored(checked);
}

void TEasyTaskPanelForm2::chkToClick(bool checked)
{
    ShowEnabled(SpinEdit2, checked);
}

void TEasyTaskPanelForm2::CheckBox2Click(bool checked)
{
    m_settings.sessionParams->start_dht = checked ? 1 : 0;
    ShowEnabled(SpinEdit3, checked);
}

void TEasyTaskPanelForm2::SpinEdit1Change(int value)
{
    m_settings.sessionParams->listen_port_lo = value;
    // Any change of the first port collapses the range to that one port.
    SpinEdit2->setMinimum(value);
    SpinEdit2->setValue(value);
    // Called directly, because setValue emits nothing if the field already held that value.
    // SpinEdit2Change then stores the high port and unchecks the range box, since the high port
    // now equals the low one. For example, changing the low port from 6881 to 6900 with the high
    // port at 6890 stores 6900 for both.
    SpinEdit2Change(SpinEdit2->value());
}

void TEasyTaskPanelForm2::SpinEdit2Change(int value)
{
    // A range whose high end lies below its low end is refused.
    if (value < m_settings.sessionParams->listen_port_lo) {
        const QSignalBlocker block(SpinEdit2);
        // Puts the field back to the stored high port, or to the field's minimum if that is
        // higher, without entering this handler again.
        SpinEdit2->setValue(qMax(m_settings.sessionParams->listen_port_hi, SpinEdit2->minimum()));
        return;
    }
    m_settings.sessionParams->listen_port_hi = value;
    // A range of one port is shown as a single port.
    if (value == m_settings.sessionParams->listen_port_lo) chkTo->setChecked(false);
}

void TEasyTaskPanelForm2::ComboBox1Select(int index)
{
    m_settings.peSettings->out_enc_policy = index;
}

void TEasyTaskPanelForm2::ComboBox2Select(int index)
{
    m_settings.peSettings->in_enc_policy = index;
}

void TEasyTaskPanelForm2::ComboBox3Select(int index)
{
    m_settings.peSettings->allowed_enc_level = index;
}

void TEasyTaskPanelForm2::ComboBox4Select(int index)
{
    // The type is the item index: 0 none, 1 socks4, 2 socks5, 3 socks5_pw, 4 http, 5 http_pw.
    m_settings.proxySettings->_type = index;
    EnableProxyFields(index);
}

void TEasyTaskPanelForm2::EnableProxyFields(int type)
{
    // Host and port are enabled for types 1 to 5, the user name for 1, 3 and 5, and the password
    // for 3 and 5. For example, socks4 gets a user name but no password, and plain http gets
    // neither.
    Edit1->setEnabled(type >= 1 && type <= 5);
    SpinEdit8->setEnabled(type >= 1 && type <= 5);
    Edit2->setEnabled(type == 1 || type == 3 || type == 5);
    Edit3->setEnabled(type == 3 || type == 5);
}

void TEasyTaskPanelForm2::LoadGridColors()
{
    // Replaces the whole grid with what is parsed from the stored text.
    m_cells = TSchedulerSettingsObj::ParseGrid(m_settings.schedulerSettings->SchedulerCellColors);
}

void TEasyTaskPanelForm2::SaveGridColors()
{
    // This panel is passed as the editor, so the written signal this save causes is ignored by the
    // constructor's handler.
    TScheduleGridEdits::Write(*m_settings.schedulerSettings, m_cells, this,
                              "TEasyTaskPanelForm2.SaveGridColors");
}

// Each grid edit repaints, saves, and runs the timer once, so the change takes effect immediately.
void TEasyTaskPanelForm2::GridEdited()
{
    DrawGrid1->update();
    SaveGridColors();
    if (m_timer.RunOnce) m_timer.RunOnce();
}

void TEasyTaskPanelForm2::DrawGrid1SelectCell(int column, int row)
{
    LabelTime->setText(ScheduleCells::TimeText(column, row));
    // A click moves the cell on to its next state.
    m_cells[column][row] = ScheduleCells::Advance(m_cells[column][row]);
    GridEdited();
}

void TEasyTaskPanelForm2::DrawGrid1MouseMove(int column, int row)
{
    LabelTime->setText(ScheduleCells::TimeText(column, row));
}

void TEasyTaskPanelForm2::ComboBox5CloseUp()
{
    // The grid is saved only when ApplyPattern reports a change. Putting the box back to item 0
    // afterwards lets the same pattern be picked again.
    if (ScheduleCells::ApplyPattern(ComboBox5->currentIndex(), m_cells)) GridEdited();
    ComboBox5->setCurrentIndex(0);
}

// Resets through the controls, so each field's own handler stores its default; the select handlers
// are called directly because setCurrentIndex emits no activated. The low port goes first: its
// handler collapses the range to 6881 before the high port is set.
void TEasyTaskPanelForm2::Button2Click()
{
    SpinEdit1->setValue(6881);
    chkTo->setChecked(false);
    SpinEdit2->setValue(6881);
    SpinEdit4->setValue(10);
    CheckBox2->setChecked(false);
    CheckBox3->setChecked(true);
    CheckBox4->setChecked(true);
    CheckBox5->setChecked(true);
    CheckBox6->setChecked(false);
    SpinEdit3->setValue(0);
    SpinEdit5->setValue(50);
    SpinEdit6->setValue(20);
    SpinEdit7->setValue(5);
    ComboBox1->setCurrentIndex(1);
    ComboBox1Select(1);
    ComboBox2->setCurrentIndex(1);
    ComboBox2Select(1);
    ComboBox3->setCurrentIndex(2);
    ComboBox3Select(2);
    CheckBox7->setChecked(false);
    ComboBox4->setCurrentIndex(0);
    ComboBox4Select(0);
    Edit1->clear();
    SpinEdit8->setValue(0);
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
}

TEasyTaskPanelForm2::TIpFilterCheck TEasyTaskPanelForm2::CheckIpFilter(const QByteArray &data)
{
    TIpFilterCheck check;
    const QList<QByteArray> lines = data.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray raw = lines[i];
        if (raw.endsWith('\r')) raw.chop(1);
        // Latin-1 maps every byte to one character, so any content decodes, and toLatin1 gives
        // back the same bytes when the lines are written.
        const QString line = QString::fromLatin1(raw);
        const QString t = line.trimmed();
        if (t.isEmpty()) continue;
        if (t.startsWith('#') || t.startsWith(';')) {
            check.keptLines << line;
            continue;
        }
        // "first - last , level , description"
        const int dash = t.indexOf('-');
        const int comma = dash < 0 ? -1 : t.indexOf(',', dash);
        // The comma must come after the dash, and a line holding a NUL byte is refused outright.
        bool good = dash > 0 && comma > dash && !raw.contains('\0');
        if (good) {
            const int comma2 = t.indexOf(',', comma + 1);
            // The level runs from the first comma to the next one, or to the end of the line.
            const QString level = t.mid(comma + 1, comma2 < 0 ? -1 : comma2 - comma - 1).trimmed();
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
            bool firstV4 = false, lastV4 = false;
            good = digits.match(level).hasMatch() && ParseFilterAddress(t.left(dash), firstV4) &&
                   ParseFilterAddress(t.mid(dash + 1, comma - dash - 1), lastV4) && firstV4 == lastV4;
        }
        if (good) {
            check.keptLines << line;
            ++check.rules;
        } else {
            check.badLines << i + 1;
        }
    }
    return check;
}

// Returns true only once the kept lines are written. On any refusal the current filter file is
// left as it was, and reason, when given, receives a message for the user. QSaveFile replaces the
// target only when commit succeeds.
bool TEasyTaskPanelForm2::ImportIpFilter(const QString &fileName, QString *reason)
{
    const auto refuse = [reason](const QString &text) {
        if (reason) *reason = text;
        return false;
    };
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly)) {
        ErrorLog().Log("[TEasyTaskPanelForm2.Button1Click] Cannot read \"%s\": %s", fileName,
                       in.errorString());
        return refuse(
            QStringLiteral("The IP filter file \"%1\" cannot be read: %2").arg(fileName, in.errorString()));
    }
    const TIpFilterCheck check = CheckIpFilter(in.readAll());
    if (!check.badLines.isEmpty()) {
        QStringList numbers;
        // At most twenty line numbers go to the log, followed by ... when there are more.
        for (int i = 0; i < check.badLines.size() && i < 20; ++i)
            numbers << QString::number(check.badLines[i]);
        if (check.badLines.size() > 20) numbers << QStringLiteral("...");
        ErrorLog().Log(
            "[TEasyTaskPanelForm2.Button1Click] \"%s\": %d line(s) are not IP-filter rules and were "
            "left out (lines %s)",
            fileName, int(check.badLines.size()), numbers.join(QStringLiteral(", ")));
    }
    if (check.rules == 0) {
        // Most likely the wrong file: keep the filter we have.
        ErrorLog().Log(
            "[TEasyTaskPanelForm2.Button1Click] \"%s\" holds no IP-filter rule; nothing was imported",
            fileName);
        return refuse(QStringLiteral("\"%1\" holds no IP filter rule; nothing was imported.").arg(fileName));
    }
    const QString target = IpFilterPath();
    // Creates any missing folders of the target path; if that fails, the save below fails and is
    // reported.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    QByteArray text;
    for (const QString &line : check.keptLines)
        text += line.toLatin1() + "\r\n";
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        ErrorLog().Log("[TEasyTaskPanelForm2.Button1Click] Cannot write \"%s\": %s", target,
                       out.errorString());
        return refuse(
            QStringLiteral("The IP filter cannot be saved to \"%1\": %2").arg(target, out.errorString()));
    }
    return true;
}

void TEasyTaskPanelForm2::Button1Click()
{
    QString fileName;
    // Uses the injected file picker when one is set; otherwise a dialog for existing files opens
    // in the application folder. An empty or cancelled choice does nothing.
    if (OpenIpFilterFile) {
        fileName = OpenIpFilterFile(this);
    } else {
        QFileDialog dialog(this, QStringLiteral("Import eMule ipfilter file..."),
                           QCoreApplication::applicationDirPath(),
                           QStringLiteral("eMule  IP Filter Files (*.dat);;All Files (*)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("dat"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().constFirst();
    }
    if (fileName.isEmpty()) return;
    QString reason;
    if (ImportIpFilter(fileName, &reason)) return;
    // The filter in place stays; the user learns why the new one was not taken.
    if (ShowImportFailure)
        ShowImportFailure(this, reason);
    else
        HostPrompts()->Inform(reason, this);
}
