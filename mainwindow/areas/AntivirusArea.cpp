/*
 * Runs the anti-virus add-on inside the main window: it builds the module page and its
 * navigation-bar entry, schedules scans on a timer or on Scan Now, queues engine, version, scan
 * and update jobs on its own worker pool, and turns their replies into tray balloons, page updates
 * and threat dialogs. Whether m_pool exists decides whether scans and updates can run; StartEngine
 * creates it, and Stop or Terminate end it. Reply handlers write to the page when it exists and
 * otherwise keep the text in the settings object. Place should come before Build, and Start builds
 * the page itself when Build has not run.
 */
#include "AntivirusArea.h"

#include "AVGFlatUnit.h"
#include "AVGJobsUnit.h"
#include "AVGModulePage.h"
#include "AVGSettingsUnit.h"
#include "AVGThreatDlgUnit.h"
#include "DialogsUnit.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "NavigationBar.h"
#include "Prompts.h"
#include "TorrentListModel.h"
#include "TrayArea.h"
#include "VendorService.h"
#include "WindowContext.h"
#include "WindowFolders.h"
#include "WorkQueueUnit.h"
#include "engine/EngineRecords.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"

#include <QDateTime>
#include <QDir>
#include <QMainWindow>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Title of the warning and confirmation prompts, the error box and the threat dialog.
const char Caption[] = "Brambleworth";
const char UpdateIndexPath[] = "/us-en/apisdk-currentfile-xml";
constexpr int ImageAVG = 227;

// Any icon not listed here gives a balloon with no icon.
TBalloonFlags FlagsOf(TAVGBalloonIcon icon)
{
    switch (icon) {
    case TAVGBalloonIcon::Information:
        return TBalloonFlags::bfInfo;
    case TAVGBalloonIcon::Warning:
        return TBalloonFlags::bfWarning;
    case TAVGBalloonIcon::Error:
        return TBalloonFlags::bfError;
    default:
        return TBalloonFlags::bfNone;
    }
}

// Anything other than an explicit Yes or No, including a closed prompt, counts as Cancel for the
// installer.
IAVGInstallHost::Answer AnswerOf(TPromptAnswer answer)
{
    switch (answer) {
    case TPromptAnswer::Yes:
        return IAVGInstallHost::Answer::Yes;
    case TPromptAnswer::No:
        return IAVGInstallHost::Answer::No;
    default:
        return IAVGInstallHost::Answer::Cancel;
    }
}

// Local time to the second, in the form shown on the page and kept in LastScan and LastUpdate.
QString Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Replaces every "%s" in the format, not just the first; for example "%s is clean" with
// "/data/a.iso" gives "/data/a.iso is clean". A format without "%s" comes back unchanged.
QString Formatted(const QString &format, const QString &target)
{
    QString text = format;
    return text.replace(QLatin1String("%s"), target);
}

} // namespace

// The settings come from the caller, else from the program's current set, else from a default set
// owned here; the installer keeps a reference to them. Because m_installer is declared after
// m_ownSettings, it is destroyed first. The 30-minute interval set below only applies until Start
// reads the interval from the settings.
TAntivirusArea::TAntivirusArea(TWindowContext &context, TTrayArea &tray, const TorrentListModel &torrents,
                               TAVGSettingsObj *settings)
    : TWindowArea(context), m_tray(tray), m_torrents(torrents)
{
    if (!settings && TAVGSettings::Current()) settings = &AVGSettingsObj();
    if (!settings) {
        m_ownSettings = std::make_unique<TAVGSettingsObj>();
        settings = m_ownSettings.get();
    }
    m_settings = settings;
    IAVGInstallHost &host = *this;
    m_installer = std::make_unique<TAVGPackageInstaller>(host, *m_settings);
    // By default no torrent has a known folder, so every save path in a scan candidate is empty.
    savePathOf = [](const QString &) { return QString(); };
    m_scanTimer.setObjectName(QStringLiteral("AVGScanTimer"));
    m_scanTimer.setInterval(1800000);
    connect(&m_scanTimer, &QTimer::timeout, this, &TAntivirusArea::AVGScanTimerTimer);
}

// Stopping here joins the pool's worker and finalises the engine before the members it uses are
// destroyed.
TAntivirusArea::~TAntivirusArea()
{
    Stop();
}

void TAntivirusArea::Place(QWidget *pageHost, TNavigationBar *navBar, int navGroup,
                           std::function<void()> showPage)
{
    // The host and the bar are held through QPointer, so if either widget is deleted it reads as
    // null in Build and SetupNavGroup.
    m_pageHost = pageHost;
    m_navBar = navBar;
    m_navGroup = navGroup;
    m_showPage = std::move(showPage);
}

// Runs only once, guarded by m_page. Without a host, m_ownPage owns the page; with one, the page
// is parented to the host and added to its layout.
void TAntivirusArea::Build()
{
    if (m_page) return;
    m_page = new TAVGModulePage(*m_settings, m_pageHost);
    if (!m_pageHost) m_ownPage.reset(m_page);
    m_page->setObjectName(QStringLiteral("AVGModulePage"));
    m_page->logFile = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                          .filePath(QStringLiteral("Brambleworth/bw_avgsdk.log"));
    // The page may switch tabs only while a session runs and the program is not terminating.
    m_page->canChangeTab = [this] { return m_context.SessionRunning() && !Global().GetTerminating(); };
    if (m_pageHost) {
        // An existing layout on the host is reused rather than replaced.
        auto *layout = m_pageHost->layout() ? m_pageHost->layout() : new QVBoxLayout(m_pageHost);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_page);
    }
    connect(m_page, &TAVGModulePage::scanNowClicked, this, &TAntivirusArea::AVGScanTimerTimer);
    connect(m_page, &TAVGModulePage::updateClicked, this, &TAntivirusArea::UpdateClick);
    connect(m_page, &TAVGModulePage::scanTimerChanged, this, [this](bool enabled, int intervalMs) {
        // The interval is set before the timer is started, so a start uses the new interval.
        m_scanTimer.setInterval(intervalMs);
        if (enabled)
            m_scanTimer.start();
        else
            m_scanTimer.stop();
    });
    if (m_navBar)
        connect(m_navBar, &TNavigationBar::groupHeaderClicked, this, [this](int group) {
            if (group == m_navGroup && m_showPage) m_showPage();
        });

    TReplyDispatcher &r = m_context.Replies();
    r.OnStandard<TInitializeAVGFlat>();
    r.OnStandard<TFinalizeAVGFlat>();
    r.On<TGetAVGVersion>([this](TGetAVGVersion &job) { WMAVGVersion(job); });
    r.On<TGetVDBVersion>([this](TGetVDBVersion &job) { WMVDBVersion(job); });
    // The scan and update routes also run on failed jobs, because their handlers must turn the
    // Scan Now and Update buttons back on in every case.
    const int always = TReplyDispatcher::AlsoOnFailure;
    r.On<TScanFileObj>([this](TScanFileObj &job) { WMAVGScan(QStringLiteral("WMAVGScanFile"), job); },
                       always);
    r.On<TScanPathObj>([this](TScanPathObj &job) { WMAVGScan(QStringLiteral("WMAVGScanPath"), job); },
                       always);
    r.On<TUpdVdbIncremental>([this](TUpdVdbIncremental &job) { WMUpdIncremental(job); }, always);
}

void TAntivirusArea::Start()
{
    if (!m_page) Build();
    // qMax keeps the interval at least 1 ms when the stored interval is zero or negative.
    m_scanTimer.setInterval(qMax(1, m_settings->Interval));
    m_page->Fill();
    if (m_settings->AutoScan)
        m_scanTimer.start();
    else
        m_scanTimer.stop();
}

// Can be called more than once: after the first call m_pool is null and the pool steps are
// skipped. Threat dialogs are deleted later rather than at once, and the terminate event is set
// before the pool is reset so that a running job can stop early.
void TAntivirusArea::Stop()
{
    m_scanTimer.stop();
    for (const QPointer<TAVGThreatDlg> &dlg : std::as_const(m_dialogs))
        if (dlg) dlg->deleteLater();
    m_dialogs.clear();
    if (!m_pool) return;
    if (AVGFlatLoaded()) TSetEventTerminated::Execute();
    m_pool.reset(); // waits for the running job; the queued ones are dropped
    // No worker is left, so the window thread may make the engine's last call.
    if (AVGFlatLoaded()) FinalizeAVGFlat();
}

void TAntivirusArea::Prepare()
{
    // Does nothing while the program is terminating.
    if (Global().GetTerminating()) return;
    SetupNavGroup();
    m_installer->Prepare();
    MissingPartShown();
}

QString TAntivirusArea::MissingPartShown()
{
    QString text;
    // The engine is checked before the database, so with both missing only NoEngineText is shown.
    // An empty text clears the notice.
    if (!AVGPackages::NativePresent())
        text = QString::fromLatin1(NoEngineText);
    else if (!AVGPackages::VirusDbPresent())
        text = QString::fromLatin1(NoVirusDatabaseText);
    if (m_page) m_page->ShowNotice(text);
    return text;
}

void TAntivirusArea::Terminate()
{
    m_scanTimer.stop();
    // Unlike Stop, the pool is kept so that the finalise job runs on its worker after the waiting
    // jobs have been dropped.
    if (!m_pool) return;
    if (AVGFlatLoaded()) TSetEventTerminated::Execute();
    m_pool->Clear();
    Queue(new TFinalizeAVGFlat(m_context.Reply()));
}

void TAntivirusArea::SetupNavGroup()
{
    // Skipped when there is no bar or the group index is past the bar's groups.
    if (!m_navBar || m_navGroup >= m_navBar->GroupCount()) return;
    m_navBar->ClearLinks(m_navGroup);
    m_navBar->SetGroupExpanded(m_navGroup, false);
    m_navBar->SetGroupExpandable(m_navGroup, false);
    m_navBar->SetGroupImage(m_navGroup, ImageAVG);
    m_navBar->SetGroupCaption(m_navGroup, QStringLiteral("AVG Plugin"));
    m_navBar->SetGroupHint(m_navGroup, QStringLiteral("Opens the AVG Module interface..."));
}

// Every job handed in is passed on: to queueJob, to the pool, or deleted when there is no pool, so
// the caller never keeps ownership.
void TAntivirusArea::Queue(TCustomWorkObject *job)
{
    if (queueJob) {
        queueJob(job);
        return;
    }
    if (m_pool)
        m_pool->AddWork(job);
    else
        delete job;
}

void TAntivirusArea::StartEngine(bool queueUpdate)
{
    // The pool is created once; later calls reuse it. The initialise job is queued before the
    // version queries that depend on it.
    if (!m_pool) m_pool = std::make_unique<TWorkThreadPool>(AVGWorkPoolSize, true);
    // A database installed since the page last looked is there now, whatever
    // is answered to the questions that follow.
    MissingPartShown();
    const TWorkDoneEvent reply = m_context.Reply();
    Queue(new TInitializeAVGFlat(QString(), true, reply));
    Queue(new TGetVDBVersion(AVGPackages::EffectiveDatabaseFile(), reply));
    Queue(new TGetAVGVersion(reply));
    // Without a configured service the update stays quiet at start-up.
    if (queueUpdate && VendorService::IsConfigured()) QueueUpdate();
}

void TAntivirusArea::QueueUpdate()
{
    // Update stays off until WMUpdIncremental handles the reply.
    if (m_page) m_page->SetUpdateEnabled(false);
    const QStringList options = AVGUpdateOptions(VendorService::Url(QString::fromLatin1(UpdateIndexPath)));
    Queue(new TUpdVdbIncremental(&AbortRequested, int32_t(options.size()), options, m_context.Reply()));
}

void TAntivirusArea::UpdateClick()
{
    // A missing engine or database is reported first, then the pool's absence, then a missing
    // vendor service.
    if (const QString missing = MissingPartShown(); !missing.isEmpty()) {
        Balloon(missing, TAVGBalloonIcon::Warning);
        return;
    }
    if (!m_pool) return;
    if (!VendorService::IsConfigured()) {
        m_tray.ShowTrayBalloon(QString::fromLatin1(AVGBalloonTitle),
                               QString::fromLatin1(VendorService::kNotConfiguredText), TBalloonFlags::bfInfo,
                               true);
        return;
    }
    QueueUpdate();
}

QList<TAVGScanCandidate> TAntivirusArea::ScanCandidates() const
{
    QList<TAVGScanCandidate> rows;
    // One row per list entry that has a source. A torrent without a status record keeps hasStatus
    // false and an empty name and save path.
    for (int i = 0; i < m_torrents.rowCount(); ++i) {
        const TorrentViewSource *t = m_torrents.At(i);
        if (!t) continue;
        TAVGScanCandidate row;
        row.infoHash = t->Hash();
        if (const TStatusCopy *rec = t->StatusRecord()) {
            row.hasStatus = true;
            row.paused = rec->paused;
            row.state = rec->state;
            row.name = FixedText(rec->name);
            row.savePath = savePathOf ? savePathOf(row.infoHash) : QString();
        }
        rows.append(row);
    }
    return rows;
}

void TAntivirusArea::AVGScanTimerTimer()
{
    // Without a pool nothing can be queued. If nothing is missing, the timer tick returns
    // silently.
    if (!m_pool) {
        // The engine is only started when it loads and has a database;
        // without either, say why nothing is scanned instead of staying silent.
        if (const QString missing = MissingPartShown(); !missing.isEmpty())
            m_tray.ShowTrayBalloon(QStringLiteral("Brambleworth - Scan Now"), missing,
                                   TBalloonFlags::bfWarning, true);
        return;
    }
    if (m_torrents.rowCount() == 0) {
        m_tray.ShowTrayBalloon(QStringLiteral("Brambleworth - Scan Now"),
                               QStringLiteral("Aborted: No torrents found to scan for..."),
                               TBalloonFlags::bfWarning, true);
        return;
    }
    // Scan Now stays off until the first scan reply. PlanAVGScan picks the targets, and each
    // becomes a folder or file job; all jobs share the same options pointer.
    if (m_page) m_page->SetScanNowEnabled(false);
    const QList<TAVGScanTarget> targets = PlanAVGScan(ScanCandidates());
    const QString database = AVGPackages::EffectiveDatabaseFile();
    const TAVGScanOptions *options = m_settings->GetScanOptions();
    for (const TAVGScanTarget &t : targets) {
        if (t.folder)
            Queue(new TScanPathObj(t.infoHash, database, t.target, &AbortRequested, options,
                                   m_context.Reply()));
        else
            Queue(new TScanFileObj(t.infoHash, database, t.target, &AbortRequested, options,
                                   m_context.Reply()));
    }
    // No reply will come to enable it again.
    if (targets.isEmpty() && m_page) m_page->SetScanNowEnabled(true);
}

void TAntivirusArea::Balloon(const QString &text, TAVGBalloonIcon icon)
{
    m_tray.ShowTrayBalloon(QString::fromLatin1(AVGBalloonTitle), text, FlagsOf(icon), true);
}

void TAntivirusArea::WMAVGVersion(TGetAVGVersion &job)
{
    const TAVGVersionBuffer *b = job.Buffer();
    // A failed job or a missing buffer leaves the shown version as it is.
    if (job.Result != 0 || !b) return;
    ErrorLog().Log("[WMAVGVersion] SDK version %d - Core version %d", int(b->SdkVersion),
                   int(b->CoreVersion));
    if (m_page)
        m_page->ShowSdkVersion(QStringLiteral("%1 - %2").arg(b->SdkVersion).arg(b->CoreVersion));
    else
        m_settings->SdkCoreVersion = QStringLiteral("%1 - %2").arg(b->SdkVersion).arg(b->CoreVersion);
}

void TAntivirusArea::WMVDBVersion(TGetVDBVersion &job)
{
    const TAVGVdbVersionBuffer *b = job.Buffer();
    if (job.Result != 0 || !b) return;
    ErrorLog().Log("[WMVDBVersion] Virus database version %d", int(b->Version));
    const QString text = QStringLiteral("Incremental %1").arg(b->Version);
    if (m_page)
        m_page->ShowVdbVersion(text);
    else
        m_settings->VDBVersion = text;
}

// The button is turned back on before any early return, because this is the only path that
// re-enables it after a scan. A clean result (Result 0) gives a balloon; any other result with a
// scan result gives the verdict's balloon and/or dialog. Job failures and scan failures do not
// update the last-scan time.
void TAntivirusArea::WMAVGScan(const QString &tag, TAVGScanWorkObject &job)
{
    if (m_page) m_page->SetScanNowEnabled(true);
    if (job.Failed()) return; // logged by the route
    if (job.ScanFailed()) {
        ErrorLog().Log("[%s] Scan of %s failed: %d", tag, job.Target, int(job.Result));
        return;
    }
    if (job.Result == 0) {
        Balloon(Formatted(QString::fromLatin1(AVGCleanFormat), job.Target), TAVGBalloonIcon::Information);
    } else if (const TAVGScanResult *result = job.ScanResult()) {
        try {
            const TAVGVerdictView view = AVGVerdictView(result->Verdict);
            if (!view.balloonFormat.isEmpty()) Balloon(Formatted(view.balloonFormat, job.Target), view.icon);
            if (!view.headline.isEmpty()) OpenThreatDialog(tag, job, view.headline);
        } catch (const std::exception &e) {
            ErrorLog().Log("[%s] AVGThreatDlg %s: %s", tag, ClassNameOf(typeid(e)),
                           QString::fromUtf8(e.what()));
        }
    }
    const QString now = Now();
    if (m_page)
        m_page->ShowLastScan(now);
    else
        m_settings->LastScan = now;
}

void TAntivirusArea::OpenThreatDialog(const QString &tag, const TAVGScanWorkObject &job,
                                      const QString &headline)
{
    (void)tag;
    // For scan jobs, Name holds the info hash.
    const QString hash = job.Name;
    // A torrent gone from the list has nothing left to act on.
    if (!m_torrents.Find(hash)) return;
    // A ThreatState other than 0 means the torrent was already stopped (1) or ignored (2) after an
    // earlier dialog.
    if (const TTorrent *t = m_context.FindTorrent(hash); t && t->ThreatState != 0) return;
    if (ThreatDialog(hash)) return; // the user is still deciding
    // WMAVGScan calls this only after ScanResult returned non-null.
    const TAVGScanResult *r = job.ScanResult();
    TAVGThreatDlg *dlg = TAVGThreatDlg::CreateThreat(&m_context.Window(), threatSeconds, hash, headline,
                                                     QString::fromLatin1(Caption));
    dlg->SetThreatText(AVGThreatText(AVGText(r->Description), AVGText(r->ScanPath), AVGText(r->Location),
                                     AVGText(r->Category), AVGText(r->Name)));
    connect(dlg, &TAVGThreatDlg::deleteTorrent, this, &TAntivirusArea::DeleteThreatTorrent);
    connect(dlg, &TAVGThreatDlg::stopTorrent, this, &TAntivirusArea::StopThreatTorrent);
    connect(dlg, &TAVGThreatDlg::ignoreTorrent, this, &TAntivirusArea::IgnoreThreatTorrent);
    // Entries of closed dialogs go here rather than in a destroyed() handler,
    // where the dialog is no longer one and may not be looked at as one.
    for (auto it = m_dialogs.begin(); it != m_dialogs.end();)
        it = it.value().isNull() ? m_dialogs.erase(it) : std::next(it);
    m_dialogs.insert(hash, dlg);
    CenterFormOn(&m_context.Window(), dlg);
    dlg->show();
}

TAVGThreatDlg *TAntivirusArea::ThreatDialog(const QString &infoHash) const
{
    // Gives null both for an unknown hash and for a dialog that has already been deleted.
    return m_dialogs.value(infoHash).data();
}

void TAntivirusArea::WMUpdIncremental(TUpdVdbIncremental &job)
{
    // Update is turned back on before any early return. A nonzero result is reported with an
    // information balloon.
    if (m_page) m_page->SetUpdateEnabled(true);
    if (job.Failed()) return; // logged by the route
    if (job.Result != 0) {
        Balloon(QStringLiteral("Failed to update virus database."), TAVGBalloonIcon::Information);
        return;
    }
    const QString description = AVGDataFolder() + QStringLiteral("avgavvdb.xml");
    // The description file is rewritten only if it exists; a failed rewrite is logged and does not
    // stop the update from being reported as successful.
    if (QFileInfo::exists(description) && !RewriteAVGDatabaseDescription(description))
        ErrorLog().Log("[WMUpdIncremental] %s could not be rewritten", description);
    const QString now = Now();
    if (m_page)
        m_page->ShowLastUpdate(now);
    else
        m_settings->LastUpdate = now;
    Balloon(QStringLiteral("Successful virus database update."), TAVGBalloonIcon::Information);
    // The version is queried again so that the page shows the database just installed.
    Queue(new TGetVDBVersion(AVGPackages::EffectiveDatabaseFile(), m_context.Reply()));
}

void TAntivirusArea::DeleteThreatTorrent(const QString &infoHash)
{
    if (!m_torrents.Find(infoHash)) return;
    // Removal goes to the torrent engine's queue, not the anti-virus pool.
    m_context.QueueEngineJob(new TRemoveTorrent(infoHash, 1, m_context.Reply()));
}

void TAntivirusArea::StopThreatTorrent(const QString &infoHash)
{
    if (!m_torrents.Find(infoHash)) return;
    m_context.QueueEngineJob(new TPauseTorrent(infoHash, m_context.Reply()));
    // Marking the torrent as stopped keeps later scans from opening another dialog for it.
    if (TTorrent *t = m_context.FindTorrent(infoHash)) t->ThreatState = 1;
}

void TAntivirusArea::IgnoreThreatTorrent(const QString &infoHash)
{
    if (!m_torrents.Find(infoHash)) return;
    // Marking it as ignored keeps later scans from opening another dialog for it.
    if (TTorrent *t = m_context.FindTorrent(infoHash)) t->ThreatState = 2;
}

QWidget *TAntivirusArea::Window()
{
    return &m_context.Window();
}

bool TAntivirusArea::ShuttingDown()
{
    return Global().GetTerminating();
}

IAVGInstallHost::Answer TAntivirusArea::AskWarning(const QString &text)
{
    // Without a prompt service, every question counts as Cancel.
    IPrompts *p = m_context.Prompts();
    return p ? AnswerOf(p->AskYesFirst(TPromptKind::Warning, QString::fromLatin1(Caption), text, Window()))
             : Answer::Cancel;
}

IAVGInstallHost::Answer TAntivirusArea::AskConfirmation(const QString &text)
{
    IPrompts *p = m_context.Prompts();
    return p ? AnswerOf(
                   p->AskYesFirst(TPromptKind::Confirmation, QString::fromLatin1(Caption), text, Window()))
             : Answer::Cancel;
}

void TAntivirusArea::ShowError(const QString &text)
{
    // Without a prompt service, the error is not shown.
    if (IPrompts *p = m_context.Prompts()) p->InformError(QString::fromLatin1(Caption), text, Window());
}

void TAntivirusArea::PlayWarningSound()
{
    m_tray.PlayResourceSound(QStringLiteral("DOG_BARK_WAV"));
}
