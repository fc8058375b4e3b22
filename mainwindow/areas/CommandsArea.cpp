// The commands on torrents and on the files of one torrent: the ribbon's
// torrent buttons, the torrent list's menu and the file list's menu, their
// preparation before they open, and the replies that do more than log.
#include "CommandsArea.h"

#include "DetailsArea.h"
#include "IntakeArea.h"
#include "ListArea.h"
#include "TrayArea.h"
#include "WindowContext.h"
#include "WindowFolders.h"

#include "DetailPages.h"
#include "DetailWidgets.h"
#include "ErrorLogUnit.h"
#include "FileListModel.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "Prompts.h"
#include "RateBands.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentViewSource.h"
#include "engine/EngineRecords.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>

#include "AddFromUrlUnit.h"
#include "CreateTorrentFormUnit.h"
#include "DialogHost.h"
#include "DialogsUnit.h"
#include "MediaPlayerFormUnit.h"
#include "SearchDlgUnit.h"
#include <QUrl>
#include <algorithm>

namespace {
// Asked before deleting. Yes maps to removal option 1 and No to 0; Cancel, or having no prompt
// service, deletes nothing.
const char *const DeleteQuestion = "Do you want to delete downloaded files as well?\n"
                                   "\n"
                                   "Yes: delete torrent and downloaded files.\n"
                                   "No: delete torrent file only.\n"
                                   "Cancel: take no action.";

// Image indexes passed to SetImageIndex. The auto-managed actions show 141 when the torrent is
// managed and 142 when it is not.
constexpr int ImageAutoManaged = 141;
constexpr int ImageNotAutoManaged = 142;
// SequentialDownload1 shows 9 while the torrent is not sequential and 70 while it is.
// SequentialDownload1Click reads this image back to decide what to request.
constexpr int ImageSequential = 9;
constexpr int ImageSparse = 70;

// Object name and menu caption of one file-priority action.
struct PriorityEntry
{
    const char *name;
    const char *caption;
};
// Eight entries, whose position equals the priority (0 to 7) that SetSelectedFilesPriority is
// given. The leading digit of each caption repeats that number.
const PriorityEntry priorityEntries[] = {
    {"DoNotDownload1", "0 - Do not download"},       {"NormalPriority1", "1 - Normal priority"},
    {"HigherThanNormal1", "2 - Higher than normal"}, {"LowerThanMedium1", "3 - Lower than medium"},
    {"MediumPriority1", "4 - Medium priority"},      {"HigherThanMedium1", "5 - Higher than medium"},
    {"LowerThanMaximum1", "6 - Lower than maximum"}, {"MaximumPriority1", "7 - Maximum priority"},
};

// Object names of the torrent menu's limit entries, in RateEntries order; null
// where a menu has no entry.
using RateNames = std::array<const char *, RateEntryCount>;
// Position i pairs with RateEntries[i] and with slot i of m_torrentDownRates, so an index from
// ExactRateEntry finds its action directly.
const RateNames torrentDownNames = {"Unlimited1", "N1000KBs1", "N500KBs1", "N250KBs1", "N100KBs1",
                                    "N50Kbs1",    "N25KBs1",   "N10KBs1",  "N5KBs1"};
// Position 1 is null, so the upload menu has no action there. TorrentUploadLimitClick separately
// refuses Rate1000KBs.
const RateNames torrentUpNames = {"Unlimited2", nullptr,   "N500KBs2", "N250Kbs2", "N100KBs2",
                                  "N50KBs2",    "N25KBs2", "N10KBs2",  "N5KBs2"};

// The captions as the menus store them, two of which spell the unit "Kb/s".
QString RateCaption(const char *name, int entry)
{
    // These two names keep their own spelling of the caption; every other name takes
    // RateEntries[entry].Caption. For example, "N50Kbs1" gives "50 Kb/s".
    if (qstrcmp(name, "N50Kbs1") == 0) return QStringLiteral("50 Kb/s");
    if (qstrcmp(name, "N250Kbs2") == 0) return QStringLiteral("250 Kb/s");
    return QString::fromLatin1(RateEntries[size_t(entry)].Caption);
}

// A name from the engine may steer a path only when it is one plain entry
// of the save folder.
bool IsPlainEntryName(const QString &name)
{
    // Rejects empty names, "." and "..", and anything holding a slash or a NUL. "Album" passes;
    // "../x" and "a/b" fail, and OpenFolder1Click then opens the base folder instead.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}
} // namespace

TCommandsArea::TCommandsArea(TWindowContext &context, TTrayArea &tray, TListArea &list, TIntakeArea &intake,
                             TDetailsArea &details)
    : TWindowArea(context), m_tray(tray), m_list(list), m_intake(intake), m_details(details)
{
}

TCommandsArea::~TCommandsArea() = default;

// Must run before any menu opens. It creates every action, registers each with the context under
// its object name, and wires the menus and list signals. Later code, popTorrentsPopup above all,
// looks these actions up by name and dereferences them without a null check. BuildTorrentRateMenus
// is called last because it fills the two limit submenus created here.
void TCommandsArea::Build()
{
    // The ribbon places these by their names.
    auto ribbon = [this](const char *name, const char *caption, void (TCommandsArea::*handler)()) {
        // Parented to the main window, which owns and destroys the action.
        auto *a = new QAction(QString::fromLatin1(caption), &m_context.Window());
        a->setObjectName(QString::fromLatin1(name));
        // Exit passes a null handler; its triggered signal is connected to exitClicked separately
        // below.
        if (handler) connect(a, &QAction::triggered, this, handler);
        m_context.AddAction(a);
        return a;
    };
    ribbon("dxBarLargeButtonAddTorrent", "&Fetch Torrent", &TCommandsArea::dxBarLargeButtonAddTorrentClick);
    ribbon("dxBarLargeButtonAddFromUrl", "Fetch From &URL", &TCommandsArea::dxBarLargeButtonAddFromUrlClick);
    ribbon("dxBarLargeButtonCreateTorrent", "&Create Torrent",
           &TCommandsArea::dxBarLargeButtonCreateTorrentClick);
    ribbon("dxBarLargeButtonResumeTorrent", "&Resume", &TCommandsArea::dxBarLargeButtonResumeTorrentClick);
    ribbon("dxBarLargeButtonPauseTorrent", "&Stop", &TCommandsArea::dxBarLargeButtonPauseTorrentClick);
    ribbon("dxBarLargeButtonDeleteTorrent", "&Delete", &TCommandsArea::dxBarLargeButtonDeleteTorrentClick);
    ribbon("dxBarLargeButtonUpQueue", "Move &Up", &TCommandsArea::dxBarLargeButtonUpQueueClick);
    ribbon("dxBarLargeButtonDownQueue", "&Move Down", &TCommandsArea::dxBarLargeButtonDownQueueClick);
    ribbon("dxBarLargeButtonAutoManaged", "&Auto Managed", &TCommandsArea::dxBarLargeButtonAutoManagedClick);
    // Without a notification area the tray menu is out of reach: the window keeps its own way out
    // (the application menu's).
    connect(ribbon("actExit", "E&xit", nullptr), &QAction::triggered, this, &TCommandsArea::exitClicked);

    m_popTorrents = new QMenu(&m_context.Window());
    m_popTorrents->setObjectName(QStringLiteral("popTorrents"));
    QMenu *t = m_popTorrents;
    // The default action, Open Folder, is shown in bold in the menu.
    m_popTorrents->setDefaultAction(
        AddCommand(t, "OpenFolder1", QStringLiteral("Open Folder"), &TCommandsArea::OpenFolder1Click));
    AddCommand(t, "MoveStorage1", QStringLiteral("Move Storage"), &TCommandsArea::MoveStorage1Click);
    t->addSeparator();
    AddCommand(t, "Resume1", QStringLiteral("Resume Torrent"),
               &TCommandsArea::dxBarLargeButtonResumeTorrentClick);
    AddCommand(t, "Pause1", QStringLiteral("Stop Torrent"),
               &TCommandsArea::dxBarLargeButtonPauseTorrentClick);
    AddCommand(t, "Delete1", QStringLiteral("Delete Torrent"),
               &TCommandsArea::dxBarLargeButtonDeleteTorrentClick);
    t->addSeparator();
    AddCommand(t, "MoveTopQueue1", QStringLiteral("Move To Top"), &TCommandsArea::MoveTopQueue1Click);
    AddCommand(t, "UpQueue1", QStringLiteral("Move Up Queue"), &TCommandsArea::dxBarLargeButtonUpQueueClick);
    AddCommand(t, "DownQueue1", QStringLiteral("Move Down Queue"),
               &TCommandsArea::dxBarLargeButtonDownQueueClick);
    AddCommand(t, "MoveBottomQueue1", QStringLiteral("Move To Bottom"),
               &TCommandsArea::MoveBottomQueue1Click);
    t->addSeparator();
    AddCommand(t, "Reannounce1", QStringLiteral("Force Reannounce"), &TCommandsArea::Reannounce1Click);
    AddCommand(t, "Recheck1", QStringLiteral("Force Recheck"), &TCommandsArea::Recheck1Click);
    AddCommand(t, "ScrapeTracker1", QStringLiteral("Scrape Tracker"), &TCommandsArea::ScrapeTracker1Click);
    AddCommand(t, "ClearError1", QStringLiteral("Clear Error"), &TCommandsArea::ClearError1Click);
    t->addSeparator();
    SetImageIndex(AddCommand(t, "AutoManaged1", QStringLiteral("Auto Managed"),
                             &TCommandsArea::dxBarLargeButtonAutoManagedClick),
                  ImageNotAutoManaged);
    SetImageIndex(AddCommand(t, "SequentialDownload1", QStringLiteral("Sequential Download"),
                             &TCommandsArea::SequentialDownload1Click),
                  ImageSequential);
    // Left empty here; BuildTorrentRateMenus fills it. Its menu action is registered so
    // popTorrentsPopup can enable it by the name "SetDownloadLimit1".
    m_setDownloadLimit = t->addMenu(QStringLiteral("Set Download Limit"));
    m_setDownloadLimit->menuAction()->setObjectName(QStringLiteral("SetDownloadLimit1"));
    m_context.AddAction(m_setDownloadLimit->menuAction());
    m_setUploadLimit = t->addMenu(QStringLiteral("Set Upload Limit"));
    m_setUploadLimit->menuAction()->setObjectName(QStringLiteral("SetUploadLimit1"));
    m_context.AddAction(m_setUploadLimit->menuAction());
    t->addSeparator();
    AddCommand(t, "SelectAllTorrents1", QStringLiteral("Select All"),
               &TCommandsArea::SelectAllTorrents1Click);
    connect(m_popTorrents, &QMenu::aboutToShow, this, &TCommandsArea::popTorrentsPopup);

    m_popTorrentFiles = new QMenu(&m_context.Window());
    m_popTorrentFiles->setObjectName(QStringLiteral("popTorrentFiles"));
    // p runs over all eight priorityEntries.
    for (int p = 0; p < 8; ++p) {
        QAction *a = m_popTorrentFiles->addAction(QString::fromLatin1(priorityEntries[p].caption));
        a->setObjectName(QString::fromLatin1(priorityEntries[p].name));
        // p is captured by value, so each action applies its own priority.
        connect(a, &QAction::triggered, this, [this, p] { SetSelectedFilesPriority(p); });
        m_context.AddAction(a);
        if (p == 0) m_popTorrentFiles->setDefaultAction(a);
    }
    m_popTorrentFiles->addSeparator();
    AddCommand(m_popTorrentFiles, "PlayMedia1", QStringLiteral("<< Play Media Files..."),
               &TCommandsArea::PlayMedia1Click);
    AddCommand(m_popTorrentFiles, "RenameFile1", QStringLiteral(">> Rename file..."),
               &TCommandsArea::RenameFile1Click);
    connect(m_popTorrentFiles, &QMenu::aboutToShow, this, &TCommandsArea::popTorrentFilesPopup);

    // A right click pops the menu at the given point, and aboutToShow then runs popTorrentsPopup
    // to set its state.
    connect(&m_list.TorrentView(), &TorrentListView::contextMenuRequested, this,
            [this](const QPoint &at) { m_popTorrents->popup(at); });
    connect(&m_list.TorrentView(), &TorrentListView::deleteRequested, this,
            &TCommandsArea::dxBarLargeButtonDeleteTorrentClick);
    // The Name headers' drop-downs open the same menus as a right click.
    connect(m_list.TorrentView().Header(), &DropDownHeader::dropDownRequested, this,
            [this](int section, const QPoint &at) {
                if (section == TorrentListModel::ColName) m_popTorrents->popup(at);
            });
    // Without details pages the file-list menu has no trigger from the list.
    if (m_details.Pages()) {
        connect(m_details.Pages()->FileList(), &ReportListView::contextMenuRequested, this,
                [this](const QPoint &at) { m_popTorrentFiles->popup(at); });
        connect(m_details.Pages()->FileList()->Header(), &DropDownHeader::dropDownRequested, this,
                [this](int section, const QPoint &at) {
                    if (section == FileListModel::ColName) m_popTorrentFiles->popup(at);
                });
    }
    // Ribbon commands follow whether anything is selected. With exactly one torrent whose status
    // is known, the auto-managed button shows that torrent's state. The handler does nothing while
    // the program is terminating.
    connect(&m_list, &TListArea::torrentSelectionChanged, this, [this] {
        if (Global().GetTerminating()) return;
        const QStringList selected = m_context.SelectedTorrentHashes();
        EnableTorrentCommands(!selected.isEmpty());
        if (selected.size() != 1) return;
        if (const TStatusCopy *rec = m_list.StatusOf(selected.first()))
            SetImageIndex(m_context.Action(QStringLiteral("dxBarLargeButtonAutoManaged")),
                          rec->auto_managed ? ImageAutoManaged : ImageNotAutoManaged);
    });
    // Nothing is selected yet at start-up.
    EnableTorrentCommands(false);
    BuildTorrentRateMenus();
}

// For each non-null name, adds a checkable action and stores it at the same index in
// m_torrentDownRates or m_torrentUpRates. A null name leaves its slot as it was. Each menu then
// gets one hidden, disabled action at the top, used to show a limit that matches no entry.
void TCommandsArea::BuildTorrentRateMenus()
{
    auto fill = [this](QMenu *menu, const RateNames &names, QAction **into,
                       void (TCommandsArea::*handler)(int)) {
        for (int i = 0; i < RateEntryCount; ++i) {
            if (!names[size_t(i)]) continue;
            QAction *a = menu->addAction(RateCaption(names[size_t(i)], i));
            a->setObjectName(QString::fromLatin1(names[size_t(i)]));
            a->setCheckable(true);
            // Calls the handler through the member pointer with the entry's index, so one lambda
            // shape serves both menus.
            connect(a, &QAction::triggered, this, [this, handler, i] { (this->*handler)(i); });
            m_context.AddAction(a);
            into[i] = a;
        }
    };
    fill(m_setDownloadLimit, torrentDownNames, m_torrentDownRates, &TCommandsArea::TorrentDownloadLimitClick);
    fill(m_setUploadLimit, torrentUpNames, m_torrentUpRates, &TCommandsArea::TorrentUploadLimitClick);
    auto own = [this](QMenu *menu, const char *name) {
        QAction *a = new QAction(menu);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setEnabled(false); // it only shows the limit; the entries set one
        a->setVisible(false);
        // The hidden action goes before the first entry. QWidget::insertAction appends when given
        // null, which value(0) returns for an empty menu.
        menu->insertAction(menu->actions().value(0), a);
        m_context.AddAction(a);
        return a;
    };
    m_torrentDownOwnRate = own(m_setDownloadLimit, "OwnDownLimit1");
    m_torrentUpOwnRate = own(m_setUploadLimit, "OwnUpLimit1");
}

// Out-of-range indexes are ignored. Otherwise each selected torrent gets a job carrying
// RateEntries[entry].Value.
void TCommandsArea::TorrentDownloadLimitClick(int entry)
{
    if (entry < 0 || entry >= RateEntryCount) return;
    const int32_t value = RateEntries[size_t(entry)].Value;
    QueueForSelected(
        [this, value](const QString &h) { return new TDownLimitTorrent(h, value, m_context.Reply()); });
}

void TCommandsArea::TorrentUploadLimitClick(int entry)
{
    // Also refuses Rate1000KBs, which has no upload action.
    if (entry < 0 || entry >= RateEntryCount || entry == Rate1000KBs) return;
    const int32_t value = RateEntries[size_t(entry)].Value;
    QueueForSelected(
        [this, value](const QString &h) { return new TUpLimitTorrent(h, value, m_context.Reply()); });
}

// Only replies to these three job types get handling here, each registered with the
// ForListedTorrent flag.
void TCommandsArea::RegisterReplies()
{
    TReplyDispatcher &r = m_context.Replies();
    const int forTorrent = TReplyDispatcher::ForListedTorrent;
    r.On<TRemoveTorrent>([this](TJobPtr &job) { WMRemoveTorrent(job); }, forTorrent);
    r.On<TRenameFile>([this](TJobPtr &job) { WMRenameFile(job); }, forTorrent);
    r.On<TResumeTorrent>([this](TJobPtr &job) { WMResumeTorrent(job); }, forTorrent);
}

// ---------------------------------------------------------------------------
// Torrents

void TCommandsArea::QueueForSelected(const std::function<TCustomWorkObject *(const QString &hash)> &make)
{
    // Jobs are queued from the last selected hash to the first: a selection [a, b, c] queues c, b,
    // a. Whatever make returns, including nullptr from dxBarLargeButtonAutoManagedClick, is passed
    // straight to QueueEngineJob.
    const QStringList hashes = m_context.SelectedTorrentHashes();
    for (qsizetype i = hashes.size() - 1; i >= 0; --i)
        m_context.QueueEngineJob(make(hashes.at(i)));
}

// Actions that the context does not know by name are skipped.
void TCommandsArea::EnableTorrentCommands(bool enabled)
{
    for (const char *name :
         {"dxBarLargeButtonDeleteTorrent", "dxBarLargeButtonResumeTorrent", "dxBarLargeButtonPauseTorrent",
          "dxBarLargeButtonDownQueue", "dxBarLargeButtonUpQueue", "dxBarLargeButtonAutoManaged"})
        if (QAction *a = m_context.Action(QLatin1String(name))) a->setEnabled(enabled);
    // With nothing selected, the auto-managed button falls back to the not-managed image.
    if (!enabled)
        SetImageIndex(m_context.Action(QStringLiteral("dxBarLargeButtonAutoManaged")), ImageNotAutoManaged);
}

void TCommandsArea::dxBarLargeButtonPauseTorrentClick()
{
    QueueForSelected([this](const QString &h) { return new TPauseTorrent(h, m_context.Reply()); });
}

void TCommandsArea::dxBarLargeButtonResumeTorrentClick()
{
    QueueForSelected([this](const QString &h) { return new TResumeTorrent(h, m_context.Reply()); });
}

void TCommandsArea::dxBarLargeButtonUpQueueClick()
{
    QueueForSelected([this](const QString &h) { return new TQueueUpTorrent(h, m_context.Reply()); });
}

void TCommandsArea::dxBarLargeButtonDownQueueClick()
{
    QueueForSelected([this](const QString &h) { return new TQueueDownTorrent(h, m_context.Reply()); });
}

void TCommandsArea::MoveTopQueue1Click()
{
    QueueForSelected([this](const QString &h) { return new TQueueTopTorrent(h, m_context.Reply()); });
}

void TCommandsArea::MoveBottomQueue1Click()
{
    QueueForSelected([this](const QString &h) { return new TQueueBottomTorrent(h, m_context.Reply()); });
}

void TCommandsArea::Reannounce1Click()
{
    QueueForSelected([this](const QString &h) { return new TReannounceTorrent(h, m_context.Reply()); });
}

void TCommandsArea::Recheck1Click()
{
    QueueForSelected([this](const QString &h) { return new TRecheckTorrent(h, m_context.Reply()); });
}

void TCommandsArea::ScrapeTracker1Click()
{
    QueueForSelected([this](const QString &h) { return new TScrapeTracker(h, m_context.Reply()); });
}

void TCommandsArea::ClearError1Click()
{
    QueueForSelected([this](const QString &h) { return new TClearError(h, m_context.Reply()); });
}

// Each torrent flips by its own state; one still waiting for its first status
// is left alone, since its state is not known yet.
void TCommandsArea::dxBarLargeButtonAutoManagedClick()
{
    // The button's image is set once per torrent, so the last torrent processed, which is the
    // first one selected, decides it. For example, with [a managed, b not managed], b is done
    // first and then a, so the button ends on the not-managed image that a is being switched to.
    QAction *button = m_context.Action(QStringLiteral("dxBarLargeButtonAutoManaged"));
    QueueForSelected([this, button](const QString &h) -> TCustomWorkObject * {
        const TStatusCopy *rec = m_list.StatusOf(h);
        if (!rec) return nullptr;
        const bool managed = rec->auto_managed != 0;
        SetImageIndex(button, managed ? ImageNotAutoManaged : ImageAutoManaged);
        // Sends 0 to turn management off and 1 to turn it on: the opposite of the current state.
        return new TAutoManagedTorrent(h, managed ? 0 : 1, m_context.Reply());
    });
}

void TCommandsArea::dxBarLargeButtonDeleteTorrentClick()
{
    // An empty selection returns before the chart is unbound or the question is asked.
    const QStringList hashes = m_context.SelectedTorrentHashes();
    if (hashes.isEmpty()) return;
    // The speed chart is unbound before the question is asked, whatever the answer turns out to
    // be.
    if (m_details.Pages()) m_details.Pages()->UnbindSpeedChart();
    const TPromptAnswer answer =
        m_context.Services().prompts
            ? m_context.Services().prompts->AskYesNoCancel(
                  m_context.Title(), QString::fromLatin1(DeleteQuestion), &m_context.Window())
            : TPromptAnswer::Cancel;
    if (answer == TPromptAnswer::Cancel) return;
    // Yes gives 1, which also deletes downloaded data; No gives 0, which removes the torrent only.
    const int32_t option = answer == TPromptAnswer::Yes ? 1 : 0;
    // The rows stay listed until the engine has let go of each torrent.
    for (qsizetype i = hashes.size() - 1; i >= 0; --i)
        m_context.QueueEngineJob(new TRemoveTorrent(hashes.at(i), option, m_context.Reply()));
    // The selection is about to disappear, so the commands are disabled without waiting for a
    // selection signal.
    EnableTorrentCommands(false);
    if (m_details.Pages()) m_details.Pages()->ClearForDeletion();
}

// Runs when the engine confirms a removal. It deletes the torrent's files in the torrents folder
// first, then the list row; if the deletion throws, the row stays and the error is logged.
void TCommandsArea::WMRemoveTorrent(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TRemoveTorrent &>(*job);
    try {
        DeleteTorrentFiles(j.Hash);
        m_list.RemoveTorrentRow(j.Hash);
    } catch (const std::exception &e) {
        ErrorLog().Log("[WMRemoveTorrent] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
    }
}

// The engine's copy of the torrent, its start-up file and its resume data.
// Only a well-formed hash names a file, so a reply can never reach outside
// the torrents folder.
void TCommandsArea::DeleteTorrentFiles(const QString &hash)
{
    // Anything that is not a valid hash deletes nothing.
    if (!TTorrent::IsValidHash(hash)) return;
    const QString folder = TorrentsFolder();
    for (const char *suffix : {".torrent", ".startup", ".fastresume"}) {
        const QString path = folder + hash + QLatin1String(suffix);
        QFileInfo info(path);
        // The isSymLink test matters because exists() is false for a link whose target is gone.
        // That keeps a dangling link in the set of files to remove.
        if (!info.exists() && !info.isSymLink()) continue;
        if (QFile::remove(path)) continue;
        // Second attempt after granting the owner write permission, for files that are read-only.
        // If that also fails, the failure is logged and the loop moves on to the next suffix.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        if (!QFile::remove(path)) ErrorLog().Log("[WMRemoveTorrent] Failed to delete %s", path);
    }
}

void TCommandsArea::WMResumeTorrent(TJobPtr &job)
{
    // Clears only ThreatState 1; any other state is left unchanged.
    const auto &j = dynamic_cast<const TResumeTorrent &>(*job);
    // Resumed by hand after the threat dialog stopped it: no longer held.
    if (TTorrent *t = m_context.FindTorrent(j.Hash); t && t->ThreatState == 1) t->ThreatState = 0;
}

// Acts on the first selected torrent only; popTorrentsPopup enables this entry only when exactly
// one torrent is selected.
void TCommandsArea::SequentialDownload1Click()
{
    const QStringList hashes = m_context.SelectedTorrentHashes();
    if (hashes.isEmpty()) return;
    // The image reflects the current state, not the request. ImageSequential means the torrent is
    // not sequential yet, so true asks to turn sequential mode on; ImageSparse gives false.
    const bool sequential =
        ImageIndex(m_context.Action(QStringLiteral("SequentialDownload1"))) == ImageSequential;
    m_context.QueueEngineJob(new TSetSequential(hashes.first(), sequential, m_context.Reply()));
}

void TCommandsArea::OpenFolder1Click()
{
    // For each selected torrent, opens a subfolder of the default save folder named after the
    // torrent. This happens only when the name is a plain entry and that folder exists; otherwise
    // the base folder itself opens. For example, "Album" with base/Album present opens base/Album.
    const QString base = DefaultSaveFolder();
    const QStringList hashes = m_context.SelectedTorrentHashes();
    for (qsizetype i = hashes.size() - 1; i >= 0; --i) {
        QString folder = base;
        if (const TStatusCopy *rec = m_list.StatusOf(hashes.at(i))) {
            const QString name = FixedText(rec->name);
            const QString candidate = base + QLatin1Char('/') + name;
            if (IsPlainEntryName(name) && QFileInfo(candidate).isDir()) folder = candidate;
        }
        // A folder-opening hook in the services overrides the desktop's default file manager.
        if (m_context.Services().openFolder)
            m_context.Services().openFolder(folder);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
}

void TCommandsArea::MoveStorage1Click()
{
    m_tray.ShowTrayBalloon(QStringLiteral("Under Construction"),
                           QStringLiteral("Feature not yet implemented..."), TBalloonFlags::bfInfo, true);
}

void TCommandsArea::SelectAllTorrents1Click()
{
    m_list.TorrentView().selectAll();
}

void TCommandsArea::dxBarLargeButtonAddTorrentClick()
{
    // Does nothing unless the session timer is running and a prompt service exists.
    if (!m_context.SessionTimer().isActive() || !m_context.Services().prompts) return;
    const QString file = m_context.Services().prompts->ChooseOpenFile(
        QString(), SpecialFolder(CSIDL_PERSONAL), QStringLiteral("Torrent File (*.torrent)"),
        QStringLiteral("torrent"), &m_context.Window());
    // Only an existing regular file is queued; a cancelled dialog returns an empty string.
    if (!file.isEmpty() && QFileInfo(file).isFile()) m_intake.QueueAddTorrent(file);
}

// Sets the state of every entry just before the menu shows. Every Action() lookup here is
// dereferenced without a check, so Build must have registered all these names.
void TCommandsArea::popTorrentsPopup()
{
    const QStringList selected = m_context.SelectedTorrentHashes();
    const qsizetype n = selected.size();
    for (const char *name :
         {"OpenFolder1", "MoveStorage1", "Delete1", "Resume1", "Pause1", "MoveTopQueue1", "UpQueue1",
          "DownQueue1", "MoveBottomQueue1", "Reannounce1", "Recheck1", "ScrapeTracker1", "ClearError1"})
        m_context.Action(QLatin1String(name))->setEnabled(n > 0);
    for (const char *name : {"AutoManaged1", "SequentialDownload1", "SetDownloadLimit1", "SetUploadLimit1"})
        m_context.Action(QLatin1String(name))->setEnabled(n == 1);
    // Select All depends on the rows visible through the proxy, not on the selection.
    m_context.Action(QStringLiteral("SelectAllTorrents1"))->setEnabled(m_list.TorrentProxy().rowCount() > 0);

    // Nothing shows checked unless the one selected torrent's limits say so;
    // a choice left over from another torrent would be wrong.
    for (QAction *a : m_torrentDownRates)
        if (a) a->setChecked(false);
    for (QAction *a : m_torrentUpRates)
        if (a) a->setChecked(false);
    for (QAction *a : {m_torrentDownOwnRate, m_torrentUpOwnRate}) {
        if (!a) continue;
        a->setChecked(false);
        a->setVisible(false);
    }

    // Only a single selected torrent with a known status goes further. In every other case the
    // menu keeps the cleared ticks and the plain enable rules above.
    const TStatusCopy *rec = n == 1 ? m_list.StatusOf(selected.first()) : nullptr;
    if (!rec) return;
    QAction *sequential = m_context.Action(QStringLiteral("SequentialDownload1"));
    // Compared with 1, so any other value counts as not sequential.
    const bool isSequential = rec->is_sequential_download == 1;
    sequential->setText(isSequential ? QStringLiteral("Sparse Download")
                                     : QStringLiteral("Sequential Download"));
    SetImageIndex(sequential, isSequential ? ImageSparse : ImageSequential);
    SetImageIndex(m_context.Action(QStringLiteral("AutoManaged1")),
                  rec->auto_managed == 0 ? ImageNotAutoManaged : ImageAutoManaged);
    // A seeding torrent has no place in the download queue.
    const bool queued = rec->queue_position != -1;
    for (const char *name : {"MoveTopQueue1", "DownQueue1", "UpQueue1", "MoveBottomQueue1",
                             "SequentialDownload1", "SetDownloadLimit1"})
        m_context.Action(QLatin1String(name))->setEnabled(queued);
    // The entry equal to the limit is ticked; a limit between entries shows its own value, so the
    // menu never claims a limit the torrent does not have.
    auto tick = [](int32_t limit, bool download, QAction *const *entries, QAction *own) {
        // A negative result, or a slot with no action, falls through to the hidden action. For
        // example, an upload limit that matches entry 1 has no upload action there, so the hidden
        // action shows RateLimitCaption(limit).
        const int entry = ExactRateEntry(limit, download);
        if (entry >= 0 && entries[entry]) {
            entries[entry]->setChecked(true);
            return;
        }
        if (!own) return;
        own->setText(RateLimitCaption(limit));
        own->setVisible(true);
        own->setChecked(true);
    };
    tick(rec->download_limit, true, m_torrentDownRates, m_torrentDownOwnRate);
    tick(rec->upload_limit, false, m_torrentUpRates, m_torrentUpOwnRate);
}

// ---------------------------------------------------------------------------
// Files of the shown torrent

QList<int> TCommandsArea::SelectedFileRows() const
{
    // Empty when there are no details pages.
    QList<int> rows;
    if (!m_details.Pages()) return rows;
    for (const QModelIndex &index : m_details.Pages()->FileList()->selectionModel()->selectedRows())
        rows << index.row();
    // Sorted ascending, so reverse loops work from the bottom row up and rows.first() is the
    // topmost selected row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TCommandsArea::popTorrentFilesPopup()
{
    // The priority entries and Play need at least one selected file; Rename needs exactly one.
    const qsizetype n = SelectedFileRows().size();
    for (const PriorityEntry &p : priorityEntries)
        m_context.Action(QLatin1String(p.name))->setEnabled(n > 0);
    m_context.Action(QStringLiteral("PlayMedia1"))->setEnabled(n > 0);
    m_context.Action(QStringLiteral("RenameFile1"))->setEnabled(n == 1);
}

void TCommandsArea::SetSelectedFilesPriority(int priority)
{
    // Priorities outside 0 to 7 are ignored.
    if (!m_details.Pages() || priority < 0 || priority > 7) return;
    FileListModel *files = m_details.Pages()->Files();
    const QString hash = files->Hash();
    const QList<int> rows = SelectedFileRows();
    // An empty hash means no torrent is shown, so nothing is sent.
    if (hash.isEmpty()) return;
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const int row = rows.at(i);
        // Skips selected rows that no longer exist in the model.
        if (row >= files->rowCount()) continue;
        // The box follows the priority; ticking it queues its own job when
        // it really changes.
        const QModelIndex box = files->index(row, FileListModel::ColName);
        // Priority 0 unticks the box and every other priority ticks it.
        const auto want = priority == 0 ? Qt::Unchecked : Qt::Checked;
        if (files->data(box, Qt::CheckStateRole).value<Qt::CheckState>() != want)
            files->setData(box, want, Qt::CheckStateRole);
        // The shown priority changes at once, before the engine replies.
        files->SetPriorityText(row, QString::number(priority));
        // One job per file, addressed by the engine's file index rather than the row number.
        m_context.QueueEngineJob(
            new TSetFilePriority(hash, files->File(row).FileIndex, priority, m_context.Reply()));
    }
    // Repaints so the changed boxes and texts show at once.
    m_details.Pages()->FileList()->viewport()->update();
}

void TCommandsArea::RenameFile1Click()
{
    // Needs both details pages and a prompt service.
    if (!m_details.Pages() || !m_context.Services().prompts) return;
    const QList<int> rows = SelectedFileRows();
    FileListModel *files = m_details.Pages()->Files();
    // Only the topmost selected file is renamed.
    if (rows.isEmpty() || rows.first() >= files->rowCount()) return;
    const TorrentFileRow file = files->File(rows.first());
    const QString hash = files->Hash();
    QString name = file.Name;
    if (!m_context.Services().prompts->AskText(QStringLiteral("Rename File..."),
                                               QStringLiteral("Enter new name:"), name, &m_context.Window()))
        return;
    // An empty name would leave the file without one.
    if (name == file.Name || name.trimmed().isEmpty() || hash.isEmpty()) return;
    // Queued only when the name actually changed; the name is sent untrimmed.
    m_context.QueueEngineJob(new TRenameFile(hash, name, file.FileIndex, m_context.Reply()));
}

// After a rename, the file list is fetched again, but only while the Files page is the one
// showing.
void TCommandsArea::WMRenameFile(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TRenameFile &>(*job);
    if (m_details.Pages() && m_details.Pages()->ActivePage() == TDetailPages::PageFiles)
        m_context.QueueEngineJob(new TTorrentFiles(j.Hash, m_context.Reply()));
}

void TCommandsArea::dxBarLargeButtonCreateTorrentClick()
{
    // The form gets callbacks rather than the areas themselves; the bundle is moved into it.
    TCreateTorrentServices services;
    services.showTrayBalloon = [this](const QString &title, const QString &text) {
        m_tray.ShowTrayBalloon(title, text, TBalloonFlags::bfInfo, true);
    };
    services.queueAddTorrent = [this](const QString &fileName, const QString &saveFolder) {
        m_intake.QueueAddTorrent(fileName, saveFolder);
    };
    // Lets the form check whether the session is running.
    services.sessionRunning = [this] { return m_context.SessionTimer().isActive(); };
    // "What's OBT?" opens its page in the browser, brought to the front.
    services.navigate = [this](const QString &url) {
        if (openInBrowserTab) openInBrowserTab(QUrl(url));
    };
    // The prompt service comes from the context's services, so it can be swapped without changing
    // the form.
    services.prompts = m_context.Services().createTorrentPrompts;
    ShowCreateTorrentForm(&m_context.Window(), std::move(services));
}

namespace {
// The small dialogs take the language and the banner's sound from the host;
// whatever a caller (a test) has set stays.
void FillDialogHost(QWidget *form, TTrayArea &tray, int languageIndex)
{
    // LanguageIndex is overwritten on every call; MainWindow and PlayResourceSound are filled only
    // when still unset.
    TDialogHost &host = DialogHost();
    host.LanguageIndex = languageIndex;
    if (!host.MainWindow) host.MainWindow = form;
    if (!host.PlayResourceSound) {
        // A QPointer turns the sound callback into a no-op once the tray area is destroyed.
        QPointer<TTrayArea> alive = &tray;
        host.PlayResourceSound = [alive](const QString &name) {
            if (alive) alive->PlayResourceSound(name);
        };
    }
}
} // namespace

void TCommandsArea::dxBarLargeButtonAddFromUrlClick()
{
    // The host must be filled before the form is shown.
    FillDialogHost(&m_context.Window(), m_tray, m_context.Options().LanguageIndex);
    TAddFromUrlServices services;
    services.queueAddTorrent = [this](const QString &fileName) { m_intake.QueueAddTorrent(fileName); };
    services.queueAddMagnet = [this](const QString &uri) { m_intake.QueueAddMagnet(uri); };
    services.sessionRunning = [this] { return m_context.SessionTimer().isActive(); };
    ShowAddFromUrlForm(&m_context.Window(), std::move(services));
}

void TCommandsArea::hotSearchClick()
{
    // Allows one search window at a time, and nothing happens if no showSearchWindow hook is set.
    if (SearchDlgForm() || !showSearchWindow) return;
    FillDialogHost(&m_context.Window(), m_tray, m_context.Options().LanguageIndex);
    showSearchWindow();
}

void TCommandsArea::PlayMedia1Click()
{
    // Names are gathered in ascending row order; rows that no longer exist are skipped.
    if (!m_details.Pages()) return;
    FileListModel *files = m_details.Pages()->Files();
    QStringList names;
    for (int row : SelectedFileRows())
        if (row < files->rowCount()) names << files->File(row).Name;
    if (names.isEmpty()) return;
    // A window of its own each time, owned by no other window.
    TMediaPlayerForm *form = nullptr;
    try {
        std::unique_ptr<IMediaBackend> backend;
        if (m_context.Services().makeMediaBackend) backend = m_context.Services().makeMediaBackend();
        // The savePathOf hook supplies the folder for the shown torrent. An empty result falls
        // back to the default save path from the add-torrent parameters.
        QString folder = savePathOf ? savePathOf(m_details.Pages()->ShownHash()) : QString();
        if (folder.isEmpty()) folder = AddTorrentParamsObj().save_path;
        form = new TMediaPlayerForm(folder, names, std::move(backend));
        form->show();
    } catch (const std::exception &e) {
        // form is still null if the constructor threw, and deleting null does nothing. If only
        // show() threw, the half-shown window is deleted.
        delete form;
        const QString kind = ClassNameOf(typeid(e)), text = QString::fromUtf8(e.what());
        ErrorLog().Log("[TMediaPlayerForm.Create] %s: %s", kind, text);
        const QString shown = QStringLiteral("%1: %2").arg(kind, text);
        // A hook in the services can take over showing the error; otherwise a message box opens
        // centred on the main window.
        if (m_context.Services().showMediaPlayerError)
            m_context.Services().showMediaPlayerError(shown);
        else
            ShowMessageCentered(shown, TMsgDlgType::mtError, &m_context.Window());
    }
}
