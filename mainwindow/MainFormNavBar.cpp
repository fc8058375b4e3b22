// The navigation bar: its groups and links, the filter counts and the list
// filter refreshed by the idle refresh, the download links that follow the
// torrents, the devices, and its context menu.
#include "MainForm.h"
#include "WindowFolders.h"

#include "Messages.h"
#include "NavigationBar.h"
#include "RateBands.h"
#include "TorrentFilters.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentViewSource.h"
#include "engine/EngineRecords.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The values are group indexes and match the order in which CreateNavBar adds the six groups.
enum NavGroup
{
    GroupAVG,
    GroupSession,
    GroupTorrents,
    GroupDownloads,
    GroupFeeds,
    GroupDevices
};

// One entry per torrent filter: the context-menu action name, a caption where %1 takes the count,
// and the link's image index.
struct FilterLink
{
    const char *menuName;
    const char *format;
    int image;
};
// The entries must stay in TTorrentFilter order, because index f is used as the filter value by
// the links, the menu actions and the click handlers.
const FilterLink filterLinks[TorrentFilterCount] = {
    {"All01", "All (%1)", 177},
    {"Active01", "Active (%1)", 182},
    {"Inactive01", "Inactive (%1)", 183},
    {"Completed01", "Completed (%1)", 176},
    {"Downloading01", "Downloading (%1)", 194},
};

// Both captions are also compared against link captions in dxNavigationBarLinkClick to tell these
// placeholder links apart from real feed or device links.
const QString AddRssFeedCaption = QStringLiteral("Add RSS Feed...");
const QString AddDevicesCaption = QStringLiteral("Add Devices...");
constexpr int ImageSessionPaused = 195;
constexpr int ImageSessionRunning = 196;
constexpr int ImageSessionAtBuild = 203;
constexpr int ImageScheduler = 225;
constexpr int ImageDownload = 94;
constexpr int ImageFeed = 24;
constexpr int ImageDevice = 157;
constexpr int ImageAVG = 227;
// Devices 0 to 7 are listed; the ninth ("Other Media") never is.
constexpr int ListedDevices = 8;

// Reads the flag under the settings object's lock. Returns false when no settings are loaded.
bool SchedulerEnabled()
{
    if (!TSettingsObjects::Current()) return false;
    TSchedulerSettingsObj &s = SchedulerSettingsObj();
    s.Lock();
    const bool on = s.Enabled;
    s.Unlock();
    return on;
}

QString SchedulerCaption()
{
    return SchedulerEnabled() ? QStringLiteral("Scheduler: on") : QStringLiteral("Scheduler: off");
}

// Feeds count as stored only when the feed text is not blank after trimming. Returns false when no
// settings are loaded.
bool HasStoredFeeds()
{
    if (!TSettingsObjects::Current()) return false;
    TRSSFeedsSettingsObj &s = RSSFeedsSettingsObj();
    s.Lock();
    const bool any = !s.Feeds.trimmed().isEmpty();
    s.Unlock();
    return any;
}

// A name from the engine may only pick a folder directly inside the save
// folder: one plain entry, and no link leading elsewhere.
bool IsDownloadFolderInside(const QString &base, const QString &name)
{
    // Rejects any name that is not one plain path component: empty, "." or "..", or containing a
    // slash or a NUL character.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    const QFileInfo candidate(base + QLatin1Char('/') + name);
    if (!candidate.isDir()) return false;
    // Both paths are resolved through links before they are compared. canonicalFilePath is empty
    // for a path that cannot be resolved, so an unresolvable base rejects every name.
    const QString root = QFileInfo(base).canonicalFilePath();
    const QString real = candidate.canonicalFilePath();
    // The trailing slash keeps a sibling folder such as /d2 from passing as inside /d. For
    // example, with base /d and name "x" linking to /e, the resolved path /e does not start with
    // "/d/", so the name is refused.
    return !root.isEmpty() && real.startsWith(root + QLatin1Char('/'));
}
} // namespace

// Each menu action is registered with m_context, so Action(name) can find it later by its object
// name. popNavBarPopup and the options code look actions up that way.
void TBrambleworthForm::CreateNavBar()
{
    m_navBar = new TNavigationBar(m_navBarHost);
    m_navBar->setObjectName(QStringLiteral("dxNavigationBar"));
    auto *layout = new QVBoxLayout(m_navBarHost);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navBar);
    const char *const captions[] = {"AVG Plugin", "Session", "Torrents", "Downloads", "RSS Feeds", "Devices"};
    // The loop count of 6 matches the six NavGroup values and the six captions.
    for (int g = 0; g < 6; ++g)
        m_navBar->AddGroup(QStringLiteral("dxNavigationBarGroup%1").arg(g), QString::fromLatin1(captions[g]));
    connect(m_navBar, &TNavigationBar::linkClicked, this, &TBrambleworthForm::dxNavigationBarLinkClick);

    m_popNavBar = new QMenu(this);
    m_popNavBar->setObjectName(QStringLiteral("popNavBar"));
    auto add = [this](const char *name, const QString &caption) {
        QAction *a = m_popNavBar->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        m_context.AddAction(a);
        return a;
    };
    connect(add("PauseSession2", QStringLiteral("&Pause Session")), &QAction::triggered, this,
            &TBrambleworthForm::dxBarLargeButtonPauseResumeSessionClick);
    connect(add("BandwidthScheduler1", SchedulerCaption()), &QAction::triggered, m_optionsPage.get(),
            &TOptionsArea::dxBarLargeButtonBandwidthSchedulerClick);
    m_popNavBar->addSeparator();
    // The handlers are listed in filterLinks order, so action f triggers the handler for filter f.
    void (TBrambleworthForm::*const filterHandlers[])() = {
        &TBrambleworthForm::All01Click, &TBrambleworthForm::Active01Click,
        &TBrambleworthForm::Inactive01Click, &TBrambleworthForm::Completed01Click,
        &TBrambleworthForm::Downloading01Click};
    for (int f = 0; f < TorrentFilterCount; ++f)
        connect(add(filterLinks[f].menuName, QString::fromLatin1(filterLinks[f].format).arg(0)),
                &QAction::triggered, this, filterHandlers[f]);
    m_popNavBar->addSeparator();
    // The feed reader is not built yet.
    add("AddFeed1", QStringLiteral("Add Feed"))->setEnabled(false);
    add("EditFeed1", QStringLiteral("Edit Feed"))->setEnabled(false);
    add("NextFeed1", QStringLiteral("Next Feed"))->setEnabled(false);
    add("DeleteFeed1", QStringLiteral("Delete Feed"))->setEnabled(false);
    m_popNavBar->addSeparator();
    // The first-run wizard is not built yet.
    add("ManageDevices1", QStringLiteral("Manage Devices..."))->setEnabled(false);
    connect(m_navBar, &TNavigationBar::contextMenuRequested, this, [this](const QPoint &pos) {
        // The menu texts are refreshed before the popup opens, so they show the current session
        // state, scheduler state and counts.
        popNavBarPopup();
        m_popNavBar->popup(pos);
    });

    // BuildNavBar posts this message, so the device links are rebuilt only after the rest of the
    // bar exists.
    m_context.Replies().OnEvent(WM_REBUILDDEVICES, [this](WindowMessageEvent &) { WMRebuildDevices(); });
    // Each changed torrent may add or rename its download link. Each torrent about to be removed
    // loses its link while its row still exists.
    connect(m_torrentModel, &TorrentListModel::torrentChanged, this,
            [this](TorrentViewSource *t) { NavBarTorrentChanged(t->Hash()); });
    connect(m_torrentModel, &TorrentListModel::torrentAboutToBeRemoved, this,
            [this](TorrentViewSource *t) { NavBarTorrentRemoved(t->Hash()); });
}

void TBrambleworthForm::BuildNavBar()
{
    // The flag makes the build run only once. Updates are turned off while links are added so the
    // bar is not repainted after each one.
    if (m_navBarBuilt) return;
    m_navBarBuilt = true;
    TNavigationBar &bar = *m_navBar;
    bar.setUpdatesEnabled(false);
    bar.SetGroupImage(GroupAVG, ImageAVG);
    bar.SetGroupCaption(GroupAVG, QStringLiteral("AVG Plugin"));
    bar.SetGroupHint(GroupAVG, QStringLiteral("Open AVG Module interface..."));
    bar.ClearLinks(GroupAVG);
    bar.SetGroupExpanded(GroupAVG, false);
    bar.SetGroupExpandable(GroupAVG, false);

    // The session links must stay at index 0 (status) and index 1 (scheduler), because
    // UpdateNavBarCounts rewrites them at those indexes.
    bar.AddLink(GroupSession, QStringLiteral("Status: paused"), ImageSessionAtBuild);
    bar.AddLink(GroupSession, SchedulerCaption(), ImageScheduler);

    for (const FilterLink &f : filterLinks)
        bar.AddLink(GroupTorrents, QString::fromLatin1(f.format).arg(0), f.image);
    // The All filter starts selected. UpdateNavBarCounts applies whichever filter link is
    // selected.
    bar.SelectLink(GroupTorrents, int(TTorrentFilter::All));

    bar.SetGroupExpanded(GroupDownloads, false);

    // The stored feeds become links once the feed reader is built.
    if (!HasStoredFeeds()) bar.AddLink(GroupFeeds, AddRssFeedCaption, ImageFeed);

    bar.AddLink(GroupDevices, AddDevicesCaption, ImageDevice);
    bar.setUpdatesEnabled(true);
    // The device links are filled in later by WMRebuildDevices when this message is dispatched.
    PostWindowMessage(this, WM_REBUILDDEVICES);
}

void TBrambleworthForm::WMRebuildDevices()
{
    TNavigationBar &bar = *m_navBar;
    bar.setUpdatesEnabled(false);
    bar.ClearLinks(GroupDevices);
    // Only checked devices among the first ListedDevices entries become links. If none are
    // checked, the "Add Devices..." placeholder is added instead; otherwise the group is
    // collapsed.
    for (int d = 0; d < ListedDevices; ++d) {
        const TMediaDevice &device = m_context.Options().MediaDevices[size_t(d)];
        if (device.Checked) bar.AddLink(GroupDevices, device.Name, ImageDevice);
    }
    if (bar.LinkCount(GroupDevices) == 0)
        bar.AddLink(GroupDevices, AddDevicesCaption, ImageDevice);
    else
        bar.SetGroupExpanded(GroupDevices, false);
    bar.setUpdatesEnabled(true);
}

void TBrambleworthForm::UpdateNavBarCounts()
{
    if (!m_navBar) return;
    TNavigationBar &bar = *m_navBar;
    // Nothing is done until BuildNavBar has added every filter link, so the fixed link indexes
    // used below already exist.
    if (bar.LinkCount(GroupTorrents) != TorrentFilterCount) return; // not built yet
    bar.SetLinkCaption(GroupSession, 0,
                       m_context.SessionPaused ? QStringLiteral("Status: paused")
                                               : QStringLiteral("Status: running"));
    bar.SetLinkImage(GroupSession, 0, m_context.SessionPaused ? ImageSessionPaused : ImageSessionRunning);
    bar.SetLinkCaption(GroupSession, 1, SchedulerCaption());
    // The feed buttons of the ribbon follow the feeds once both are built.

    const TFilterCounts counts = CountFilters(*m_torrentModel);
    for (int f = 0; f < TorrentFilterCount; ++f)
        bar.SetLinkCaption(GroupTorrents, f,
                           QString::fromLatin1(filterLinks[f].format).arg(counts.counts[size_t(f)]));
    // SelectedLink gives -1 when no filter link is selected, and then no filter is applied.
    // Otherwise the selected filter is reapplied on every refresh, which is how a filter click
    // takes effect.
    const int selected = bar.SelectedLink(GroupTorrents);
    if (selected >= 0) ApplyTorrentFilter(*m_torrentModel, TTorrentFilter(selected));
}

void TBrambleworthForm::dxNavigationBarLinkClick(int group, int link)
{
    TNavigationBar &bar = *m_navBar;
    switch (group) {
    case GroupAVG:
        // The selection is cleared so that these links act as buttons rather than staying
        // highlighted.
        bar.SelectLink(group, -1);
        break;
    case GroupSession:
        // The ribbon's "Session" tab comes with the ribbon.
        bar.SelectLink(group, -1);
        m_torrentListHost->raise();
        break;
    case GroupTorrents:
        // Stays selected; the next refresh applies it.
        m_torrentView->setFocus();
        m_torrentListHost->raise();
        break;
    case GroupDownloads: {
        // The link data holds the torrent hash stored by NavBarTorrentChanged.
        const QString folder = DownloadFolderOf(bar.LinkData(group, link).toString());
        // An injected openFolder service takes priority. Without one, the folder is opened through
        // the desktop's default handler.
        if (m_context.Services().openFolder)
            m_context.Services().openFolder(folder);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        break;
    }
    case GroupFeeds:
        // "Add RSS Feed..." and the feed links wait for the feed reader.
        if (bar.LinkCaption(group, link) == AddRssFeedCaption) bar.SelectLink(group, -1);
        break;
    case GroupDevices:
        // "Add Devices..." opens the wizard's device page once the wizard exists.
        if (bar.LinkCaption(group, 0) != AddDevicesCaption)
            m_tray->ShowTrayBalloon(QStringLiteral("Under Construction"),
                                    QStringLiteral("Feature not yet implemented..."), TBalloonFlags::bfInfo,
                                    true);
        bar.SelectLink(group, -1);
        break;
    default:
        break;
    }
}

// Falls back to the save folder when the torrent is unknown, has no status record, or its name
// fails IsDownloadFolderInside. For example, "x" gives base/x when that subfolder exists, while
// "../x" gives base.
QString TBrambleworthForm::DownloadFolderOf(const QString &hash) const
{
    const QString base = DefaultSaveFolder();
    const TorrentViewSource *t = m_torrentModel->Find(hash);
    const TTorrentStatusRec *rec = t ? t->StatusRecord() : nullptr;
    if (!rec) return base;
    const QString name = FixedText(rec->name);
    return IsDownloadFolderInside(base, name) ? base + QLatin1Char('/') + name : base;
}

// Takes the same path as a link click and then selects the filter link, so the next
// UpdateNavBarCounts applies that filter.
void TBrambleworthForm::FilterMenuClick(int filter)
{
    dxNavigationBarLinkClick(GroupTorrents, filter);
    m_navBar->SelectLink(GroupTorrents, filter);
}

void TBrambleworthForm::All01Click()
{
    FilterMenuClick(int(TTorrentFilter::All));
}

void TBrambleworthForm::Active01Click()
{
    FilterMenuClick(int(TTorrentFilter::Active));
}

void TBrambleworthForm::Inactive01Click()
{
    FilterMenuClick(int(TTorrentFilter::Inactive));
}

void TBrambleworthForm::Completed01Click()
{
    FilterMenuClick(int(TTorrentFilter::Completed));
}

void TBrambleworthForm::Downloading01Click()
{
    FilterMenuClick(int(TTorrentFilter::Downloading));
}

void TBrambleworthForm::popNavBarPopup()
{
    if (QAction *a = Action(QStringLiteral("PauseSession2"))) {
        a->setText(m_context.SessionPaused ? QStringLiteral("&Resume Session")
                                           : QStringLiteral("&Pause Session"));
        SetImageIndex(a, m_context.SessionPaused ? 89 : 90);
    }
    if (QAction *a = Action(QStringLiteral("BandwidthScheduler1"))) a->setText(SchedulerCaption());
    const TFilterCounts counts = CountFilters(*m_torrentModel);
    const int selected = m_navBar->SelectedLink(GroupTorrents);
    // The default action is cleared first, so only the selected filter is marked. When no filter
    // link is selected, no action is marked.
    m_popNavBar->setDefaultAction(nullptr);
    for (int f = 0; f < TorrentFilterCount; ++f) {
        QAction *a = Action(QString::fromLatin1(filterLinks[f].menuName));
        if (!a) continue;
        a->setText(QString::fromLatin1(filterLinks[f].format).arg(counts.counts[size_t(f)]));
        if (f == selected) m_popNavBar->setDefaultAction(a);
    }
    // Feed entries stay disabled while no feed can be listed.
}

void TBrambleworthForm::NavBarTorrentChanged(const QString &hash)
{
    const TorrentViewSource *t = m_torrentModel->Find(hash);
    const TTorrentStatusRec *rec = t ? t->StatusRecord() : nullptr;
    // No link is made until the status record carries a non-empty name.
    if (!rec || !rec->name[0]) return;
    const QString name = FixedText(rec->name);
    if (name.isEmpty()) return;
    const auto known = m_navDownloads.constFind(hash);
    if (known != m_navDownloads.constEnd()) {
        if (known.value() == name) return; // the usual case on every status reply
        // Renamed (a magnet link's metadata arrived): its old link goes.
        NavBarTorrentRemoved(hash);
    }
    // If another link already has this caption, none is added and the hash is not recorded. The
    // next change for this torrent then tries again.
    if (m_navBar->HasLink(GroupDownloads, name)) return;
    m_navBar->AddLink(GroupDownloads, name, ImageDownload, hash);
    m_navDownloads.insert(hash, name);
}

void TBrambleworthForm::NavBarTorrentRemoved(const QString &hash)
{
    const auto it = m_navDownloads.constFind(hash);
    if (it == m_navDownloads.constEnd()) return;
    // The link is looked up by both caption and hash. The map entry is dropped even when no link
    // is found.
    const int link = m_navBar->FindLink(GroupDownloads, it.value(), hash);
    if (link >= 0) m_navBar->RemoveLink(GroupDownloads, link);
    m_navDownloads.erase(it);
}
