/*
 * Builds the general options panel and keeps its boxes in step with the host. Eight program boxes
 * and the association box mirror checkable host actions that are looked up by name, the ten alert
 * boxes mirror flags of the session parameters, and the three radio items mirror the close and
 * shutdown actions. The controls are built once, in the constructor. RefreshControls runs on each
 * show and reads every box back from its action or flag under signal blockers, so loading writes
 * nothing. After that, a user click writes through the box's own handler.
 */
#include "BWFPGeneralUnit.h"

#include "DialogsUnit.h"
#include "GlobalUnit.h"
#include "ImageLists.h"
#include "OptionsHost.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// Minimum width given to each of the three main groups in EasyTaskPanelFormCreate; the radio group
// is left to its layout.
constexpr int GroupBoxWidth = 752;

// One alert box: its caption, the session flag it shows, whether the user may change it, and its
// Restore defaults value. Entry i becomes CheckBox[i], and that index pairs it with its flag in
// both RefreshControls and BtnRestoreClick.
struct AlertBox
{
    const char *caption;
    bool TSessionParamsObj::*property;
    // A false value builds the box disabled; it is still loaded from its flag and still restored
    // through its handler.
    bool enabled;
    bool restored;
};

const std::array<AlertBox, 10> alertBoxes = {{
    {"error notification", &TSessionParamsObj::error_alert, false, true},
    {"peer notification", &TSessionParamsObj::peer_alert, true, false},
    {"port mapping alerts", &TSessionParamsObj::port_mapping_alert, true, true},
    {"storage notification", &TSessionParamsObj::storage_alert, false, true},
    {"debug notification", &TSessionParamsObj::debug_alert, false, false},
    {"tracker notification", &TSessionParamsObj::tracker_alert, true, true},
    {"status notification", &TSessionParamsObj::status_alert, true, true},
    {"progress notification", &TSessionParamsObj::progress_alert, true, false},
    {"ip block notification", &TSessionParamsObj::ip_block_alert, true, false},
    {"performance warning", &TSessionParamsObj::performance_alert, true, true},
}};

// "Restore defaults" for the action-bound boxes, in refresh order.
constexpr std::array<bool, 9> restoredActions = {false, false, true, true, true, false, false, false, true};

// Reads one session flag under the parameters' lock; with no current settings objects it reports
// false, so the box shows unchecked.
bool ReadAlert(bool TSessionParamsObj::*property)
{
    if (!TSettingsObjects::Current()) return false;
    TSessionParamsObj &p = SessionParamsObj();
    p.Lock();
    const bool value = p.*property;
    p.Unlock();
    return value;
}

// Writes one session flag under the same lock; with no current settings objects the change is
// dropped.
void WriteAlert(bool TSessionParamsObj::*property, bool value)
{
    if (!TSettingsObjects::Current()) return;
    TSessionParamsObj &p = SessionParamsObj();
    p.Lock();
    p.*property = value;
    p.Unlock();
}
} // namespace

// The controls must exist before EasyTaskPanelFormCreate runs, because it sets the widths of the
// groups they built.
TEasyTaskPanelForm1::TEasyTaskPanelForm1(IOptionsHost &host, QWidget *parent)
    : TEasyTaskPanelForm(parent), m_host(host)
{
    setObjectName(QStringLiteral("TEasyTaskPanelForm1"));
    BuildControls();
    EasyTaskPanelFormCreate();
}

void TEasyTaskPanelForm1::EasyTaskPanelFormCreate()
{
    // The inherited Tag takes the host's language tag.
    Tag = m_host.LanguageTag();
    // Qt scales for the screen itself; only the widths are set here.
    for (QGroupBox *box : {GroupBox1, GroupBox2, GroupBox3})
        box->setMinimumWidth(GroupBoxWidth);
}

// Binds a box to a named host action: every toggle, from the user or from setChecked, sets that
// action's checked state. The action is looked up on each toggle, so a name the host does not know
// is ignored rather than failing.
QCheckBox *TEasyTaskPanelForm1::ActionBox(QWidget *parent, const char *name, const char *caption,
                                          const char *action, const char *hint)
{
    auto *box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    if (hint) box->setToolTip(QString::fromLatin1(hint));
    const QString actionName = QString::fromLatin1(action);
    connect(box, &QCheckBox::toggled, this, [this, actionName](bool checked) {
        if (QAction *a = m_host.Action(actionName)) a->setChecked(checked);
    });
    return box;
}

void TEasyTaskPanelForm1::BuildControls()
{
    auto *layout = new QVBoxLayout(this);

    GroupBox1 = new QGroupBox(QStringLiteral("Program settings"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *program = new QGridLayout(GroupBox1);
    chkRunAtStartup = ActionBox(GroupBox1, "chkRunAtStartup", "Run program when the system starts",
                                "actRunAtWindowsStartup");
    chkMinimizeToTray = ActionBox(GroupBox1, "chkMinimizeToTray", "Send to system tray on minimize",
                                  "actSendToTrayOnMinimize");
    chkCloseToTray =
        ActionBox(GroupBox1, "chkCloseToTray", "Send to system tray on close", "actSendToTrayOnClose");
    chkConfirmOnClose =
        ActionBox(GroupBox1, "chkConfirmOnClose", "Display confirmation on close", "actConfirmOnClose");
    chkShowInfoTips =
        ActionBox(GroupBox1, "chkShowInfoTips", "Display hints and info tips", "actShowInfoTips");
    chkAbortOnShutdown = ActionBox(GroupBox1, "chkAbortOnShutdown", "Quick session shutdown",
                                   "actAbortOnShutdown", "Aborts session to quit more rapidly");
    chkSaveWindowLayout =
        ActionBox(GroupBox1, "chkSaveWindowLayout", "Save window layout", "actSaveWindowLayout");
    chkSaveInternalLayout =
        ActionBox(GroupBox1, "chkSaveInternalLayout", "Save internal layout", "actSaveInternalLayout",
                  "Saves the state of the splitters or the ribbon");
    BtnRestore = new QPushButton(QStringLiteral("Restore defaults"), GroupBox1);
    ImageLists::SetButtonPicture(BtnRestore, QStringLiteral("bkReset"));
    BtnRestore->setObjectName(QStringLiteral("BtnRestore"));
    BtnCloseSettings = new QPushButton(QStringLiteral("Close settings"), GroupBox1);
    ImageLists::SetButtonPicture(BtnCloseSettings, QStringLiteral("bkClose"));
    BtnCloseSettings->setObjectName(QStringLiteral("BtnCloseSettings"));
    program->addWidget(chkRunAtStartup, 0, 0);
    program->addWidget(chkMinimizeToTray, 1, 0);
    program->addWidget(chkCloseToTray, 2, 0);
    program->addWidget(chkConfirmOnClose, 3, 0);
    program->addWidget(chkShowInfoTips, 0, 1);
    program->addWidget(chkAbortOnShutdown, 1, 1);
    program->addWidget(chkSaveWindowLayout, 2, 1);
    program->addWidget(chkSaveInternalLayout, 3, 1);
    // The two buttons take a third column beside the two columns of four boxes.
    program->addWidget(BtnRestore, 0, 2);
    program->addWidget(BtnCloseSettings, 1, 2);
    layout->addWidget(GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral("Torrent and Magnet file association"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *association = new QHBoxLayout(GroupBox2);
    chkAssociateTorrent = ActionBox(GroupBox2, "chkAssociateTorrent", "Always perform check at startup",
                                    "actAlwaysPerformCheck");
    BtnRegisterTorrent =
        new QPushButton(QStringLiteral("Make Brambleworth the default torrent application"), GroupBox2);
    BtnRegisterTorrent->setObjectName(QStringLiteral("BtnRegisterTorrent"));
    association->addWidget(chkAssociateTorrent);
    association->addWidget(BtnRegisterTorrent);
    association->addStretch(1);
    layout->addWidget(GroupBox2);

    GroupBox3 = new QGroupBox(QStringLiteral("Alert Mask Category (Session Log tab)"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto *alerts = new QGridLayout(GroupBox3);
    for (size_t i = 0; i < alertBoxes.size(); ++i) {
        const AlertBox &a = alertBoxes[i];
        auto *box = new QCheckBox(QString::fromLatin1(a.caption), GroupBox3);
        // Names run from CheckBox1 to CheckBox10, one above the array index.
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        box->setEnabled(a.enabled);
        // The debug box is struck through as well as disabled, since its entry is not enabled.
        if (a.property == &TSessionParamsObj::debug_alert) {
            QFont struck = box->font();
            struck.setStrikeOut(true);
            box->setFont(struck);
        }
        // The handler writes the flag and then asks the host to apply the mask. Toggles made in
        // RefreshControls are blocked, so loading the panel never rewrites the flags.
        connect(box, &QCheckBox::toggled, this, [this, property = a.property](bool checked) {
            WriteAlert(property, checked);
            m_host.SetAlertMask();
        });
        // Row i % 5, column i / 5: entries 0 to 4 fill the first column and 5 to 9 the second; for
        // example, entry 7 goes to row 2, column 1.
        alerts->addWidget(box, int(i % 5), int(i / 5));
        CheckBox[i] = box;
    }
    layout->addWidget(GroupBox3);

    RadioGroup1 = new QGroupBox(QStringLiteral("Automation (task must be re-enabled after startup and is "
                                               "initiated when all torrents are done, if any)"),
                                this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto *automation = new QGridLayout(RadioGroup1);
    RadioGroup1Items = new QButtonGroup(RadioGroup1);
    const char *items[] = {"None", "Close program when done", "Shutdown the computer instead..."};
    // Button ids 0, 1 and 2 are the item numbers that RadioGroup1Click and RefreshControls use.
    for (int i = 0; i < 3; ++i) {
        auto *item = new QRadioButton(QString::fromLatin1(items[i]), RadioGroup1);
        item->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        RadioGroup1Items->addButton(item, i);
        automation->addWidget(item, 0, i);
    }
    layout->addWidget(RadioGroup1);
    layout->addStretch(1);

    // The boxes must stay in the order of restoredActions, because BtnRestoreClick pairs the two
    // by index.
    m_actionBoxes = {{{chkRunAtStartup, QStringLiteral("actRunAtWindowsStartup")},
                      {chkMinimizeToTray, QStringLiteral("actSendToTrayOnMinimize")},
                      {chkCloseToTray, QStringLiteral("actSendToTrayOnClose")},
                      {chkConfirmOnClose, QStringLiteral("actConfirmOnClose")},
                      {chkShowInfoTips, QStringLiteral("actShowInfoTips")},
                      {chkAbortOnShutdown, QStringLiteral("actAbortOnShutdown")},
                      {chkSaveWindowLayout, QStringLiteral("actSaveWindowLayout")},
                      {chkSaveInternalLayout, QStringLiteral("actSaveInternalLayout")},
                      {chkAssociateTorrent, QStringLiteral("actAlwaysPerformCheck")}}};

    connect(BtnRegisterTorrent, &QPushButton::clicked, this, &TEasyTaskPanelForm1::BtnRegisterTorrentClick);
    connect(BtnRestore, &QPushButton::clicked, this, &TEasyTaskPanelForm1::BtnRestoreClick);
    connect(BtnCloseSettings, &QPushButton::clicked, this, &TEasyTaskPanelForm1::BtnCloseSettingsClick);
    // idClicked comes from clicks, not from setChecked, so RefreshControls selecting an item does
    // not write the actions back.
    connect(RadioGroup1Items, &QButtonGroup::idClicked, this, &TEasyTaskPanelForm1::RadioGroup1Click);
}

// The button is enabled only while the host reports that the .torrent extension is not associated
// with the program.
void TEasyTaskPanelForm1::SetRegisterButton()
{
    BtnRegisterTorrent->setEnabled(
        !m_host.IsFileAssociated(QStringLiteral(".torrent"), QStringLiteral("Brambleworth")));
}

void TEasyTaskPanelForm1::RefreshControls()
{
    for (const auto &[box, action] : m_actionBoxes) {
        // The blocker keeps the read-back from reaching the box's handler, which would set the
        // same action again.
        const QSignalBlocker detached(box);
        const QAction *a = m_host.Action(action);
        // An action the host does not know shows as unchecked.
        box->setChecked(a && a->isChecked());
    }
    SetRegisterButton();
    if (GetWindowsVersionIndex() >= 19) SetButtonShield(BtnRegisterTorrent, true);
    for (size_t i = 0; i < alertBoxes.size(); ++i) {
        const QSignalBlocker detached(CheckBox[i]);
        CheckBox[i]->setChecked(ReadAlert(alertBoxes[i].property));
    }
    const QAction *shutdown = m_host.Action(QStringLiteral("actShutdownWindows"));
    const QAction *close = m_host.Action(QStringLiteral("actCloseProgram"));
    // Shutdown wins when both actions are checked. When neither is checked, or neither exists,
    // item 0 (None) is selected.
    const int item = shutdown && shutdown->isChecked() ? 2 : close && close->isChecked() ? 1 : 0;
    RadioGroup1Items->button(item)->setChecked(true);
}

int TEasyTaskPanelForm1::RadioGroup1ItemIndex() const
{
    // Gives -1 when no item is checked.
    return RadioGroup1Items->checkedId();
}

// Item 0 clears both actions, item 1 checks only close and item 2 checks only shutdown, so at most
// one of them is left checked.
void TEasyTaskPanelForm1::RadioGroup1Click(int item)
{
    if (QAction *close = m_host.Action(QStringLiteral("actCloseProgram"))) close->setChecked(item == 1);
    if (QAction *shutdown = m_host.Action(QStringLiteral("actShutdownWindows")))
        shutdown->setChecked(item == 2);
}

// The button is disabled while registering so it cannot be clicked twice. It is re-enabled only if
// the host still reports no association.
void TEasyTaskPanelForm1::BtnRegisterTorrentClick()
{
    BtnRegisterTorrent->setEnabled(false);
    m_host.RegisterAssociation();
    SetRegisterButton();
}

void TEasyTaskPanelForm1::BtnRestoreClick()
{
    // Each box that changes writes its action or property through its own
    // handler, so an alert box already at its default queues no job.
    for (size_t i = 0; i < m_actionBoxes.size(); ++i)
        m_actionBoxes[i].first->setChecked(restoredActions[i]);
    for (size_t i = 0; i < alertBoxes.size(); ++i)
        CheckBox[i]->setChecked(alertBoxes[i].restored);
}

void TEasyTaskPanelForm1::BtnCloseSettingsClick()
{
    m_host.CloseSettings();
}
