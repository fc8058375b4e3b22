/*
 * Edits the defaults that new torrents are added with, the default save folder and the monitor
 * switch for that folder. Each control's handler writes its value at once into the add-torrent
 * parameters through WithParams, which takes the parameters' lock and does nothing while no
 * settings objects exist. RefreshControls runs on each show and loads the parameters back into the
 * controls with their signals blocked, so loading writes nothing back. Browsing checks and creates
 * the chosen folder, hands it to the host, then stores it in the registry. Reset sets every
 * control to its default without blocking signals, so each control whose value changes writes
 * through its own handler.
 */
#include "BWFPTorrentsUnit.h"

#include "DialogsUnit.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "ImageLists.h"
#include "OptionsHost.h"
#include "Registry.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <functional>
#include <optional>

namespace {
// The minimum width given to both group boxes in EasyTaskPanelFormCreate, so the two line up.
constexpr int GroupBoxWidth = 752;
const char RegistryKey[] = "Software\\Brambleworth";
// An input mask of one digit, a point and two digits; the ratio field can hold 0.00 to 9.99 and
// nothing more.
const char RatioMask[] = "9.99";

// The ratio the mask shows, a digit not typed counting as 0 ("1.5" is 1.50,
// as the user reads it); none while the units digit is missing.
std::optional<double> RatioShown(const QLineEdit *edit)
{
    // Reads the display text, in which the mask shows each digit not typed as a blank. The units
    // digit sits at index 0 and the decimals at 2 and 3, with the point at 1. For example "1.5 "
    // gives 1 + 5/10 + 0 = 1.5, and " .50" gives no value because index 0 is no digit.
    const QString shown = edit->displayText();
    const auto digit = [&](int i) {
        return i < shown.size() && shown.at(i).isDigit() ? shown.at(i).digitValue() : -1;
    };
    if (digit(0) < 0) return std::nullopt;
    return digit(0) + std::max(digit(2), 0) / 10.0 + std::max(digit(3), 0) / 100.0;
}

// Logs the ratio's display text as no floating point value, in the error log's exception-style
// format.
void LogBadRatio(const QLineEdit *edit)
{
    ErrorLog().Log("[TEasyTaskPanelForm3.MaskEdit1Change prefered_ratio] %s: %s",
                   QStringLiteral("EConvertError"),
                   QStringLiteral("'%1' is not a valid floating point value").arg(edit->displayText()));
}

// Calls back when the watched field loses the focus.
class TFocusOutWatcher : public QObject
{
public:
    // The watcher is parented to the watched object, so it is deleted along with it; the caller
    // does not keep the pointer.
    TFocusOutWatcher(QObject *watched, std::function<void()> onFocusOut)
        : QObject(watched), m_onFocusOut(std::move(onFocusOut))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut) m_onFocusOut();
        // Returning false lets the focus-out event go on to the field as usual; the callback only
        // observes it.
        return false;
    }

private:
    std::function<void()> m_onFocusOut;
};

// A scoped hold on a settings object's lock.
class TSettingsLock
{
public:
    // Locks at construction and unlocks at destruction, so the lock is released even when the
    // guarded code leaves early. Copying is deleted so that Unlock runs only once for each Lock.
    explicit TSettingsLock(const TPersistentSettingsObj &o) : m_o(o) { m_o.Lock(); }
    ~TSettingsLock() { m_o.Unlock(); }
    TSettingsLock(const TSettingsLock &) = delete;
    TSettingsLock &operator=(const TSettingsLock &) = delete;

private:
    const TPersistentSettingsObj &m_o;
};

// Runs f on the add-torrent parameters while they exist.
template <typename F> void WithParams(F &&f)
{
    // Without current settings objects f never runs, and callers keep whatever values they held
    // before.
    if (!TSettingsObjects::Current()) return;
    TAddTorrentParamsObj &p = AddTorrentParamsObj();
    // The lock is held for the whole of f, so a read or write of several fields is seen as one
    // step.
    const TSettingsLock lock(p);
    f(p);
}

// Blanks and control characters off both ends.
QString TrimControls(const QString &text)
{
    // Any code unit of value 0x20 or below counts as blank, control characters included. Text made
    // only of such characters gives an empty string.
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= ' ')
        ++b;
    while (e > b && text.at(e - 1).unicode() <= ' ')
        --e;
    return text.mid(b, e - b);
}

// Limits of 0 or less mean unlimited, stored as -1.
int LimitOrUnlimited(int value)
{
    // For example 50 stays 50, while 0 and -1 both become -1.
    return value <= 0 ? -1 : value;
}

int RateOrUnlimited(int kbPerSecond)
{
    // Converts the spin box's KB/s into bytes per second; for example 20 becomes 20480, while 0 or
    // less becomes -1.
    return kbPerSecond <= 0 ? -1 : kbPerSecond * 1024;
}

int RateShown(int bytesPerSecond)
{
    // The reverse of RateOrUnlimited: 20480 shows as 20, and -1 or 0 shows as -1. Division
    // truncates, so 1500 bytes shows as 1.
    return bytesPerSecond > 0 ? bytesPerSecond / 1024 : -1;
}

QSpinBox *MakeSpin(QWidget *parent, const char *name, int minimum, int maximum, int step, int initial)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setValue(initial);
    return spin;
}

QCheckBox *MakeBox(QWidget *parent, const char *name, const char *caption, bool checked)
{
    auto *box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}
} // namespace

const QString TEasyTaskPanelForm3::RefusedFolderText =
    QStringLiteral("Choosing the root, windows, system or\nprogram files directories is not allowed!");
const QString TEasyTaskPanelForm3::BrowseTitle = QStringLiteral("Select the folder to save your torrents...");

// The controls are built before the handlers are connected, and connected before
// EasyTaskPanelFormCreate sizes the group boxes, because both later steps use the widget pointers
// that BuildControls sets.
TEasyTaskPanelForm3::TEasyTaskPanelForm3(IOptionsHost &host, QWidget *parent)
    : TEasyTaskPanelForm(parent), m_host(host)
{
    setObjectName(QStringLiteral("TEasyTaskPanelForm3"));
    BuildControls();
    ConnectHandlers();
    EasyTaskPanelFormCreate();
}

void TEasyTaskPanelForm3::EasyTaskPanelFormCreate()
{
    GroupBox1->setMinimumWidth(GroupBoxWidth);
    GroupBox2->setMinimumWidth(GroupBoxWidth);
    // Keeps the host's language tag on the panel.
    Tag = m_host.LanguageTag();
}

void TEasyTaskPanelForm3::BuildControls()
{
    auto *layout = new QVBoxLayout(this);

    GroupBox1 = new QGroupBox(
        QStringLiteral(" Select the default location to store downloads (requires elevation on the system) "),
        this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *folder = new QGridLayout(GroupBox1);
    Label1 = new QLabel(QStringLiteral("Default save path:"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtSavePath = new QLineEdit(GroupBox1);
    edtSavePath->setObjectName(QStringLiteral("edtSavePath"));
    // The path field is disabled, so the user cannot type into it; it is set only by browsing,
    // reset and refresh, and each change still reaches edtSavePathChange.
    edtSavePath->setEnabled(false);
    // QLineEdit counts this length in characters; the byte limit itself is checked in
    // PrepareSaveFolder.
    edtSavePath->setMaxLength(TAddTorrentParamsObj::MaxSavePathBytes);
    btnBrowse = new QPushButton(QStringLiteral("Browse"), GroupBox1);
    ImageLists::SetButtonPicture(btnBrowse, QStringLiteral("bkBrowse"));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    chkMonitorSavePath =
        MakeBox(GroupBox1, "chkMonitorSavePath",
                "Monitor directory for changes and post low disk space alerts when below 20%...", true);
    folder->addWidget(Label1, 0, 0);
    folder->addWidget(edtSavePath, 0, 1);
    folder->addWidget(btnBrowse, 0, 2);
    folder->addWidget(chkMonitorSavePath, 1, 0, 1, 3);
    folder->setColumnStretch(1, 1);
    layout->addWidget(GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral(" Torrent properties (-1 or 0 means unlimited) "), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *props = new QGridLayout(GroupBox2);
    CheckBox1 = MakeBox(GroupBox2, "CheckBox1", "Paused", true);
    CheckBox2 = MakeBox(GroupBox2, "CheckBox2", "Auto managed", true);
    CheckBox3 = MakeBox(GroupBox2, "CheckBox3", "Storage mode compact", false);
    CheckBox4 = MakeBox(GroupBox2, "CheckBox4", "Resolve countries", false);
    Label20 = new QLabel(QStringLiteral("Max connections"), GroupBox2);
    Label20->setObjectName(QStringLiteral("Label20"));
    spMaxConnections = MakeSpin(GroupBox2, "spMaxConnections", -1, 300, 10, 50);
    Label19 = new QLabel(QStringLiteral("Max uploads"), GroupBox2);
    Label19->setObjectName(QStringLiteral("Label19"));
    spMaxUploads = MakeSpin(GroupBox2, "spMaxUploads", -1, 1000, 1, -1);
    Label2 = new QLabel(QStringLiteral("Torrent download limit"), GroupBox2);
    Label2->setObjectName(QStringLiteral("Label2"));
    spDownloadLimit = MakeSpin(GroupBox2, "spDownloadLimit", -1, 1000, 10, -1);
    spDownloadLimit->setSuffix(QStringLiteral(" KB/s"));
    Label3 = new QLabel(QStringLiteral("Torrent upload limit"), GroupBox2);
    Label3->setObjectName(QStringLiteral("Label3"));
    spUploadLimit = MakeSpin(GroupBox2, "spUploadLimit", -1, 500, 10, 20);
    spUploadLimit->setSuffix(QStringLiteral(" KB/s"));
    Label54 = new QLabel(QStringLiteral("Prefered ratio"), GroupBox2);
    Label54->setObjectName(QStringLiteral("Label54"));
    mePreferedRatio = new QLineEdit(GroupBox2);
    mePreferedRatio->setObjectName(QStringLiteral("mePreferedRatio"));
    mePreferedRatio->setInputMask(QString::fromLatin1(RatioMask));
    mePreferedRatio->setText(QStringLiteral("0.00"));
    btnReset = new QPushButton(QStringLiteral("Reset (use default settings)"), GroupBox2);
    ImageLists::SetButtonPicture(btnReset, QStringLiteral("bkReset"));
    btnReset->setObjectName(QStringLiteral("btnReset"));

    props->addWidget(CheckBox1, 0, 0);
    props->addWidget(CheckBox2, 1, 0);
    props->addWidget(CheckBox3, 2, 0);
    props->addWidget(CheckBox4, 3, 0);
    props->addWidget(Label20, 0, 1);
    props->addWidget(spMaxConnections, 0, 2);
    props->addWidget(Label19, 1, 1);
    props->addWidget(spMaxUploads, 1, 2);
    props->addWidget(Label2, 2, 1);
    props->addWidget(spDownloadLimit, 2, 2);
    props->addWidget(Label3, 3, 1);
    props->addWidget(spUploadLimit, 3, 2);
    props->addWidget(Label54, 0, 3);
    props->addWidget(mePreferedRatio, 0, 4);
    props->addWidget(btnReset, 3, 3, 1, 2);
    layout->addWidget(GroupBox2);
    layout->addStretch(1);
}

void TEasyTaskPanelForm3::ConnectHandlers()
{
    connect(edtSavePath, &QLineEdit::textChanged, this, &TEasyTaskPanelForm3::edtSavePathChange);
    connect(btnBrowse, &QPushButton::clicked, this, &TEasyTaskPanelForm3::btnBrowseClick);
    connect(btnReset, &QPushButton::clicked, this, &TEasyTaskPanelForm3::btnResetClick);
    // The monitor checkbox only mirrors the host's action; it does not write to the add-torrent
    // parameters.
    connect(chkMonitorSavePath, &QCheckBox::toggled, this, [this](bool checked) {
        if (QAction *a = m_host.Action(QStringLiteral("actMonitorSavePath"))) a->setChecked(checked);
    });
    // Binds a checkbox to an int field through a pointer to member, storing 1 when checked and 0
    // when unchecked; RefreshControls reads the field back as checked only when it equals 1.
    const auto flag = [this](QCheckBox *box, int TAddTorrentParamsObj::*field) {
        connect(box, &QCheckBox::toggled, this, [field](bool checked) {
            WithParams([&](TAddTorrentParamsObj &p) { p.*field = checked ? 1 : 0; });
        });
    };
    flag(CheckBox1, &TAddTorrentParamsObj::paused);
    flag(CheckBox2, &TAddTorrentParamsObj::auto_managed);
    flag(CheckBox3, &TAddTorrentParamsObj::storage_mode_compact);
    flag(CheckBox4, &TAddTorrentParamsObj::resolve_countries);
    connect(spMaxConnections, &QSpinBox::valueChanged, this, [](int v) {
        WithParams([&](TAddTorrentParamsObj &p) { p.max_connections = LimitOrUnlimited(v); });
    });
    connect(spMaxUploads, &QSpinBox::valueChanged, this,
            [](int v) { WithParams([&](TAddTorrentParamsObj &p) { p.max_uploads = LimitOrUnlimited(v); }); });
    connect(spDownloadLimit, &QSpinBox::valueChanged, this, [](int v) {
        WithParams([&](TAddTorrentParamsObj &p) { p.torrent_download_limit = RateOrUnlimited(v); });
    });
    connect(spUploadLimit, &QSpinBox::valueChanged, this, [](int v) {
        WithParams([&](TAddTorrentParamsObj &p) { p.torrent_upload_limit = RateOrUnlimited(v); });
    });
    connect(mePreferedRatio, &QLineEdit::textChanged, this, &TEasyTaskPanelForm3::mePreferedRatioChange);
    // A ratio left without its units digit is logged once, when the user
    // leaves the field; one typed short is written out whole ("1.50").
    new TFocusOutWatcher(mePreferedRatio, [edit = mePreferedRatio] {
        // Only an edit the user made counts; text set by code clears the modified flag, so leaving
        // the field after a refresh or reset does nothing.
        if (!edit->isModified()) return;
        if (const std::optional<double> ratio = RatioShown(edit))
            edit->setText(QString::asprintf("%.2f", *ratio));
        else
            LogBadRatio(edit);
        // Clearing the flag makes a second focus-out without new keystrokes log nothing. The
        // setText above already cleared it, so this matters for the logged case.
        edit->setModified(false);
    });
}

void TEasyTaskPanelForm3::edtSavePathChange(const QString &text)
{
    // Every change is stored trimmed, including the restores done by btnBrowseClick and the value
    // loaded by reset.
    WithParams([&](TAddTorrentParamsObj &p) { p.save_path = TrimControls(text); });
}

void TEasyTaskPanelForm3::mePreferedRatioChange(const QString &)
{
    // The mask's own reading would make "1.5" (one decimal not typed) no
    // number and store 0: the ratio is read as shown instead. Without a units
    // digit it is no number; keystrokes pass through that state without a
    // word, a value set whole is logged at once.
    const std::optional<double> ratio = RatioShown(mePreferedRatio);
    // Text that is no number is stored as 0.0 in both cases; only the logging depends on the
    // modified flag.
    if (!ratio && !mePreferedRatio->isModified()) LogBadRatio(mePreferedRatio);
    WithParams([&](TAddTorrentParamsObj &p) { p.prefered_ratio = ratio ? float(*ratio) : 0.0f; });
}

void TEasyTaskPanelForm3::RefreshControls()
{
    // Defaults that match btnResetClick. They stay in place when no settings objects exist; the
    // upload limit of 20480 bytes shows as 20 KB/s.
    int paused = 1, autoManaged = 1, compact = 0, countries = 0, connections = 50, uploads = -1;
    int down = -1, up = 20480;
    float ratio = 0.0f;
    QString savePath;
    WithParams([&](TAddTorrentParamsObj &p) {
        savePath = p.save_path;
        paused = p.paused;
        autoManaged = p.auto_managed;
        compact = p.storage_mode_compact;
        countries = p.resolve_countries;
        connections = p.max_connections;
        uploads = p.max_uploads;
        down = p.torrent_download_limit;
        up = p.torrent_upload_limit;
        ratio = p.prefered_ratio;
    });
    // Blocks the control's signals while it is set, so loading a value does not run its handler
    // and write it straight back, for example turning a stored 1500 bytes into 1024.
    const auto quiet = [](QObject *control, auto &&set) {
        const QSignalBlocker detached(control);
        set();
    };
    quiet(edtSavePath, [&] { edtSavePath->setText(savePath); });
    if (GetWindowsVersionIndex() >= 19) SetButtonShield(btnBrowse, true);
    const QAction *monitor = m_host.Action(QStringLiteral("actMonitorSavePath"));
    // With no such host action the box shows unchecked.
    quiet(chkMonitorSavePath, [&] { chkMonitorSavePath->setChecked(monitor && monitor->isChecked()); });
    quiet(CheckBox1, [&] { CheckBox1->setChecked(paused == 1); });
    quiet(CheckBox2, [&] { CheckBox2->setChecked(autoManaged == 1); });
    quiet(CheckBox3, [&] { CheckBox3->setChecked(compact == 1); });
    quiet(CheckBox4, [&] { CheckBox4->setChecked(countries == 1); });
    quiet(spMaxConnections, [&] { spMaxConnections->setValue(connections); });
    quiet(spMaxUploads, [&] { spMaxUploads->setValue(uploads); });
    quiet(spDownloadLimit, [&] { spDownloadLimit->setValue(RateShown(down)); });
    quiet(spUploadLimit, [&] { spUploadLimit->setValue(RateShown(up)); });
    quiet(mePreferedRatio, [&] {
        // The mask holds 0.00 to 9.99; anything else cannot be shown as it is.
        if (!(ratio >= 0.0f && ratio < 9.995f))
            ErrorLog().Log("[TEasyTaskPanelForm3.RefreshControls prefered_ratio] %s: %s",
                           QStringLiteral("EConvertError"),
                           QStringLiteral("%1 does not fit the ratio field").arg(double(ratio)));
        // The 9.995 bound above matches what "%.2f" can print inside the mask: 9.994 prints
        // "9.99", while 9.996 would print "10.00". Values out of range are logged and then
        // clamped, so 12.3 shows as 9.99.
        mePreferedRatio->setText(QString::asprintf("%.2f", qBound(0.0, double(ratio), 9.99)));
    });
}

bool TEasyTaskPanelForm3::IsSystemFolder(const QString &path)
{
    // For a path IsSystemPath does not refuse, this returns false and shows nothing.
    if (!IsSystemPath(path)) return false;
    m_host.ShowWarning(RefusedFolderText);
    return true;
}

bool TEasyTaskPanelForm3::PrepareSaveFolder(const QString &folder)
{
    // The engine's record holds a limited number of bytes; a longer path
    // would be cut and so name another folder.
    if (folder.toUtf8().size() > TAddTorrentParamsObj::MaxSavePathBytes) {
        m_host.ShowWarning(QStringLiteral("The folder's path is too long (at most %1 bytes):\n%2")
                               .arg(TAddTorrentParamsObj::MaxSavePathBytes)
                               .arg(folder));
        return false;
    }
    // A folder that already exists is accepted without being touched.
    const QFileInfo info(folder);
    if (info.isDir()) return true;
    // A file standing at that path fails here without mkpath being tried. mkpath also creates any
    // missing parent folders.
    if (info.exists() || !QDir().mkpath(folder)) {
        m_host.ShowWarning(QStringLiteral("The folder could not be created:\n%1").arg(folder));
        return false;
    }
    return true;
}

void TEasyTaskPanelForm3::btnBrowseClick()
{
    QString remembered;
    WithParams([&](TAddTorrentParamsObj &p) { remembered = p.save_path; });
    const std::optional<QString> chosen = m_host.ChooseFolder(BrowseTitle, remembered);
    // Cancelling the dialog restores the remembered path, and that text change stores it back into
    // the parameters.
    if (!chosen) {
        edtSavePath->setText(remembered);
        return;
    }
    const QString folder = chosen->isEmpty() ? QString() : QDir::cleanPath(*chosen);
    // An empty choice, or the folder already shown, changes nothing.
    if (folder.isEmpty() || folder == edtSavePath->text()) return;
    if (IsSystemFolder(folder) || !PrepareSaveFolder(folder)) return;

    // The new folder is shown, and stored through edtSavePathChange, before the host is asked to
    // update; if the host fails, the previous path is restored the same way.
    edtSavePath->setText(folder);
    if (!m_host.UpdateInnoSavePath()) {
        edtSavePath->setText(remembered);
        return;
    }
    // A failed registry write is only logged; the new path stays in the field and in the
    // parameters.
    TRegistry registry(RegistryRoot::CurrentUser);
    if (!registry.OpenKey(QString::fromLatin1(RegistryKey), true) ||
        !registry.WriteString(QStringLiteral("SavePath"), edtSavePath->text()))
        ErrorLog().Log("[TEasyTaskPanelForm3.btnBrowseClick] %s: %s", QStringLiteral("ERegistryException"),
                       QStringLiteral("SavePath could not be written"));
}

void TEasyTaskPanelForm3::btnResetClick()
{
    // The folder last browsed to, as the registry holds it, else the default.
    edtSavePath->setText(TAddTorrentParamsObj::DefaultSavePath());
    // None of these setters is blocked, so each control whose value changes runs its handler and
    // writes the default into the parameters or the host action; a control already at its default
    // writes nothing.
    chkMonitorSavePath->setChecked(true);
    CheckBox1->setChecked(true);
    CheckBox2->setChecked(true);
    CheckBox3->setChecked(false);
    CheckBox4->setChecked(false);
    spMaxConnections->setValue(50);
    spMaxUploads->setValue(-1);
    spDownloadLimit->setValue(-1);
    spUploadLimit->setValue(20);
    mePreferedRatio->setText(QStringLiteral("0.00"));
}
