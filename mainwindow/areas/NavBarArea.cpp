// The navigation bar: its groups and links, the filter counts and the list
// filter refreshed by the idle refresh, the download links that follow the
// torrents, the devices, and its context menu.
#include "NavBarArea.h"

#include "ImageLists.h"

#include "Messages.h"
#include "NavigationBar.h"
#include "OptionsArea.h"
#include "RateBands.h"
#include "RibbonWidget.h"
#include "TorrentFilters.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentViewSource.h"
#include "TrayArea.h"
#include "WindowContext.h"
#include "WindowFolders.h"
#include "WindowOptions.h"
#include "engine/EngineRecords.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {
enum NavGroup
{
    GroupAVG,
    GroupSession,
    GroupTorrents,
    GroupDownloads,
    GroupFeeds = TNavBarArea::FeedGroup,
    GroupDevices
};

struct FilterLink
{
    const char *menuName;
    const char *format;
    int image;
};
const FilterLink filterLinks[TorrentFilterCount] = {
    {"All01", "All (%1)", 177},
    {"Active01", "Active (%1)", 182},
    {"Inactive01", "Inactive (%1)", 183},
    {"Completed01", "Completed (%1)", 176},
    {"Downloading01", "Downloading (%1)", 194},
};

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
constexpr int ImageAllTorrents = 177;
// Devices 0 to 7 are listed; the ninth ("Other Media") never is.
constexpr int ListedDevices = 8;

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
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    const QFileInfo candidate(base + QLatin1Char('/') + name);
    if (!candidate.isDir()) return false;
    const QString root = QFileInfo(base).canonicalFilePath();
    const QString real = candidate.canonicalFilePath();
    return !root.isEmpty() && real.startsWith(root + QLatin1Char('/'));
}
} // namespace

TNavBarArea::TNavBarArea(TWindowContext &context, TTrayArea &tray, TOptionsArea &optionsPage,
                         TorrentListModel &torrents)
    : TWindowArea(context), m_tray(tray), m_optionsPage(optionsPage), m_torrentModel(&torrents)
{
}

void TNavBarArea::Build(QWidget *host, QWidget *torrentListHost, QWidget *torrentView)
{
    m_torrentListHost = torrentListHost;
    m_torrentView = torrentView;
    m_navBar = new TNavigationBar(host);
    m_navBar->setObjectName(QStringLiteral("dxNavigationBar"));
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navBar);
    const char *const captions[] = {"AVG Plugin", "Session", "Torrents", "Downloads", "RSS Feeds", "Devices"};
    for (int g = 0; g < 6; ++g)
        m_navBar->AddGroup(QStringLiteral("dxNavigationBarGroup%1").arg(g), QString::fromLatin1(captions[g]));
    connect(m_navBar, &TNavigationBar::linkClicked, this, &TNavBarArea::dxNavigationBarLinkClick);

    m_popNavBar = new QMenu(&m_context.Window());
    m_popNavBar->setObjectName(QStringLiteral("popNavBar"));
    auto add = [this](const char *name, const QString &caption) {
        QAction *a = m_popNavBar->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        m_context.AddAction(a);
        return a;
    };
    connect(add("PauseSession2", QStringLiteral("&Pause Session")), &QAction::triggered, this,
            &TNavBarArea::pauseResumeClicked);
    connect(add("BandwidthScheduler1", SchedulerCaption()), &QAction::triggered, &m_optionsPage,
            &TOptionsArea::dxBarLargeButtonBandwidthSchedulerClick);
    m_popNavBar->addSeparator();
    void (TNavBarArea::*const filterHandlers[])() = {
        &TNavBarArea::All01Click, &TNavBarArea::Active01Click, &TNavBarArea::Inactive01Click,
        &TNavBarArea::Completed01Click, &TNavBarArea::Downloading01Click};
    for (int f = 0; f < TorrentFilterCount; ++f)
        connect(add(filterLinks[f].menuName, QString::fromLatin1(filterLinks[f].format).arg(0)),
                &QAction::triggered, this, filterHandlers[f]);
    m_popNavBar->addSeparator();
    // The feed reader connects and enables these; without it they stay disabled.
    add("AddFeed1", QStringLiteral("Add Feed"))->setEnabled(false);
    add("EditFeed1", QStringLiteral("Edit Feed"))->setEnabled(false);
    add("NextFeed1", QStringLiteral("Next Feed"))->setEnabled(false);
    add("DeleteFeed1", QStringLiteral("Delete Feed"))->setEnabled(false);
    m_popNavBar->addSeparator();
    connect(add("ManageDevices1", QStringLiteral("Manage Devices...")), &QAction::triggered, this,
            &TNavBarArea::ManageDevices1Click);
    connect(m_navBar, &TNavigationBar::contextMenuRequested, this, [this](const QPoint &pos) {
        popNavBarPopup();
        m_popNavBar->popup(pos);
    });

    BuildViewStyleList();

    m_context.Replies().OnEvent(WM_REBUILDDEVICES, [this](WindowMessageEvent &) { WMRebuildDevices(); });
    connect(m_torrentModel, &TorrentListModel::torrentChanged, this,
            [this](TorrentViewSource *t) { NavBarTorrentChanged(*t); });
    connect(m_torrentModel, &TorrentListModel::torrentsChanged, this,
            [this](const std::vector<TorrentViewSource *> &torrents) {
                for (const TorrentViewSource *t : torrents)
                    NavBarTorrentChanged(*t);
            });
    connect(m_torrentModel, &TorrentListModel::torrentAboutToBeRemoved, this,
            [this](TorrentViewSource *t) { NavBarTorrentRemoved(t->Hash()); });
}

void TNavBarArea::BuildNavBar()
{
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

    bar.AddLink(GroupSession, QStringLiteral("Status: paused"), ImageSessionAtBuild);
    bar.AddLink(GroupSession, SchedulerCaption(), ImageScheduler);

    for (const FilterLink &f : filterLinks)
        bar.AddLink(GroupTorrents, QString::fromLatin1(f.format).arg(0), f.image);
    m_countedRevision.reset();
    bar.SelectLink(GroupTorrents, int(TTorrentFilter::All));

    bar.SetGroupExpanded(GroupDownloads, false);

    // The feed reader lists the stored feeds; without it, with none stored, the link to add one shows.
    if (fillFeeds)
        fillFeeds();
    else if (!HasStoredFeeds())
        bar.AddLink(GroupFeeds, AddRssFeedCaption, ImageFeed);

    bar.AddLink(GroupDevices, AddDevicesCaption, ImageDevice);
    bar.setUpdatesEnabled(true);
    m_context.Post(WM_REBUILDDEVICES);
    SetViewStyle(m_viewStyleList->currentIndex());
}

QStringList TNavBarArea::ViewStyleNames()
{
    return {QStringLiteral("BaseView"), QStringLiteral("ExplorerBarView"),
            QStringLiteral("NavigationPaneView"), QStringLiteral("SideBarView")};
}

// The ribbon's "View Style" list, shown with the stored choice; the choice
// is kept in the options the window saves.
void TNavBarArea::BuildViewStyleList()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(2, 0, 2, 0);
    column->addWidget(new QLabel(QStringLiteral("View Style"), box));
    m_viewStyleList = new QComboBox(box);
    m_viewStyleList->setObjectName(QStringLiteral("dxBarComboViewStyle"));
    m_viewStyleList->addItems(ViewStyleNames());
    const int stored = m_context.Options().NavigationBarView;
    m_viewStyleList->setCurrentIndex(stored >= 0 && stored < m_viewStyleList->count() ? stored : 1);
    column->addWidget(m_viewStyleList);
    connect(m_viewStyleList, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        m_context.Options().NavigationBarView = index;
        SetViewStyle(index);
    });
    auto *action = new QWidgetAction(&m_context.Window());
    action->setObjectName(QStringLiteral("dxBarComboViewStyle"));
    action->setDefaultWidget(box);
    m_context.AddAction(action);
}

void TNavBarArea::SetViewStyle(int index)
{
    const QStringList names = ViewStyleNames();
    if (index < 0 || index >= names.size()) return;
    m_viewStyle = index;
    TNavigationBar &bar = *m_navBar;
    bar.setProperty("viewStyle", names.at(index));
    // Base: a plain list; explorer bar: shaded headers over indented links;
    // navigation pane: taller headers; side bar: flat links under headers.
    const bool shaded = index == 1 || index == 2;
    bar.setIndentation(index == 3 ? 4 : index == 0 ? 12 : 20);
    const int headerHeight = index == 2 ? 32 : 0;
    for (int g = 0; g < bar.GroupCount(); ++g) {
        QTreeWidgetItem *header = bar.topLevelItem(g);
        QFont font = header->font(0);
        font.setBold(true);
        header->setFont(0, font);
        header->setData(0, TNavigationBar::ShadedRole, shaded);
        header->setSizeHint(0, headerHeight ? QSize(-1, headerHeight) : QSize());
    }
}

QString TNavBarArea::ViewStyle() const
{
    return m_viewStyle >= 0 ? ViewStyleNames().at(m_viewStyle) : QString();
}

void TNavBarArea::WMRebuildDevices()
{
    TNavigationBar &bar = *m_navBar;
    bar.setUpdatesEnabled(false);
    bar.ClearLinks(GroupDevices);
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

void TNavBarArea::UpdateNavBarCounts()
{
    if (!m_navBar) return;
    TNavigationBar &bar = *m_navBar;
    if (bar.LinkCount(GroupTorrents) != TorrentFilterCount) return; // before BuildNavBar
    bar.SetLinkCaption(GroupSession, 0,
                       m_context.SessionPaused ? QStringLiteral("Status: paused")
                                               : QStringLiteral("Status: running"));
    bar.SetLinkImage(GroupSession, 0, m_context.SessionPaused ? ImageSessionPaused : ImageSessionRunning);
    bar.SetLinkCaption(GroupSession, 1, SchedulerCaption());
    // The list's rows show the scheduler's picture while it rules the speeds.
    const int rowImage = SchedulerEnabled() ? ImageScheduler : ImageAllTorrents;
    if (rowImage != m_rowImage) {
        m_rowImage = rowImage;
        m_torrentModel->SetNameIcon(ImageLists::ImageIcon(rowImage));
    }

    // With thousands of torrents, refiltering every row at each refresh is
    // most of an idle window's work; nothing to redo while no row moved
    // between filters.
    const quint64 revision = m_torrentModel->FilterRevision();
    const int selected = bar.SelectedLink(GroupTorrents);
    if (m_countedRevision == revision && m_countedFilter == selected) return;
    m_countedRevision = revision;
    m_countedFilter = selected;
    const TFilterCounts counts = CountFilters(*m_torrentModel);
    for (int f = 0; f < TorrentFilterCount; ++f)
        bar.SetLinkCaption(GroupTorrents, f,
                           QString::fromLatin1(filterLinks[f].format).arg(counts.counts[size_t(f)]));
    if (selected >= 0) ApplyTorrentFilter(*m_torrentModel, TTorrentFilter(selected));
}

void TNavBarArea::dxNavigationBarLinkClick(int group, int link)
{
    TNavigationBar &bar = *m_navBar;
    switch (group) {
    case GroupAVG:
        bar.SelectLink(group, -1);
        break;
    case GroupSession:
        bar.SelectLink(group, -1);
        // The tab brings the torrents panel forward (and closes the options page).
        if (showRibbonTab) showRibbonTab(TRibbonWidget::TabSession);
        break;
    case GroupTorrents:
        // Stays selected; the next refresh applies it.
        if (showRibbonTab) showRibbonTab(TRibbonWidget::TabTorrents);
        m_torrentView->setFocus();
        break;
    case GroupDownloads: {
        const QString folder = DownloadFolderOf(bar.LinkData(group, link).toString());
        if (m_context.Services().openFolder)
            m_context.Services().openFolder(folder);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        if (stopBrowserTab) stopBrowserTab();
        break;
    }
    case GroupFeeds:
        if (feedLinkClicked) {
            feedLinkClicked(link);
            break;
        }
        // Without a feed reader the feed links select nothing.
        if (bar.LinkCaption(group, link) == AddRssFeedCaption) bar.SelectLink(group, -1);
        break;
    case GroupDevices:
        // "Add Devices..." leads to the wizard's devices page; a listed device
        // gets the "Under Construction" notice.
        if (bar.LinkCaption(group, 0) == AddDevicesCaption)
            ManageDevices1Click();
        else
            m_tray.ShowTrayBalloon(QStringLiteral("Under Construction"),
                                   QStringLiteral("Feature not yet implemented..."), TBalloonFlags::bfInfo,
                                   true);
        bar.SelectLink(group, -1);
        break;
    default:
        break;
    }
}

void TNavBarArea::ManageDevices1Click()
{
    if (showDevicesWizard) showDevicesWizard();
}

QString TNavBarArea::DownloadFolderOf(const QString &hash) const
{
    // A torrent made here seeds where its data lies, and a moved one lives
    // where it went: the default folder is only the guess until the engine says.
    QString base = savePathOf ? savePathOf(hash) : QString();
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty()) base = DefaultSaveFolder();
    const TorrentViewSource *t = m_torrentModel->Find(hash);
    const TStatusCopy *rec = t ? t->StatusRecord() : nullptr;
    if (!rec) return base;
    const QString name = FixedText(rec->name);
    return IsDownloadFolderInside(base, name) ? base + QLatin1Char('/') + name : base;
}

void TNavBarArea::FilterMenuClick(int filter)
{
    dxNavigationBarLinkClick(GroupTorrents, filter);
    m_navBar->SelectLink(GroupTorrents, filter);
}

void TNavBarArea::All01Click()
{
    FilterMenuClick(int(TTorrentFilter::All));
}

void TNavBarArea::Active01Click()
{
    FilterMenuClick(int(TTorrentFilter::Active));
}

void TNavBarArea::Inactive01Click()
{
    FilterMenuClick(int(TTorrentFilter::Inactive));
}

void TNavBarArea::Completed01Click()
{
    FilterMenuClick(int(TTorrentFilter::Completed));
}

void TNavBarArea::Downloading01Click()
{
    FilterMenuClick(int(TTorrentFilter::Downloading));
}

void TNavBarArea::popNavBarPopup()
{
    if (QAction *a = m_context.Action(QStringLiteral("PauseSession2"))) {
        a->setText(m_context.SessionPaused ? QStringLiteral("&Resume Session")
                                           : QStringLiteral("&Pause Session"));
        SetImageIndex(a, m_context.SessionPaused ? 89 : 90);
    }
    if (QAction *a = m_context.Action(QStringLiteral("BandwidthScheduler1"))) a->setText(SchedulerCaption());
    const TFilterCounts counts = CountFilters(*m_torrentModel);
    const int selected = m_navBar->SelectedLink(GroupTorrents);
    m_popNavBar->setDefaultAction(nullptr);
    for (int f = 0; f < TorrentFilterCount; ++f) {
        QAction *a = m_context.Action(QString::fromLatin1(filterLinks[f].menuName));
        if (!a) continue;
        a->setText(QString::fromLatin1(filterLinks[f].format).arg(counts.counts[size_t(f)]));
        if (f == selected) m_popNavBar->setDefaultAction(a);
    }
}

void TNavBarArea::NavBarTorrentChanged(const TorrentViewSource &t)
{
    const TStatusCopy *rec = t.StatusRecord();
    if (!rec || rec->name.IsEmpty()) return;
    const QString hash = t.Hash();
    // Shared with the status copy, not copied.
    const QByteArray &raw = rec->name.Bytes();
    const auto known = m_navDownloads.constFind(hash);
    // The usual case on every status reply: the same name as last time.
    if (known != m_navDownloads.constEnd() && known->raw == raw) return;
    const QString name = FixedText(rec->name);
    if (name.isEmpty()) return;
    if (known != m_navDownloads.constEnd()) {
        if (known->caption == name) return;
        // Renamed (a magnet link's metadata arrived): its old link goes.
        NavBarTorrentRemoved(hash);
    }
    if (m_navBar->HasLink(GroupDownloads, name)) return;
    m_navBar->AddLink(GroupDownloads, name, ImageDownload, hash);
    m_navDownloads.insert(hash, NavDownload{name, raw});
}

void TNavBarArea::NavBarTorrentRemoved(const QString &hash)
{
    const auto it = m_navDownloads.constFind(hash);
    if (it == m_navDownloads.constEnd()) return;
    const int link = m_navBar->FindLink(GroupDownloads, it->caption, hash);
    if (link >= 0) m_navBar->RemoveLink(GroupDownloads, link);
    m_navDownloads.erase(it);
}
