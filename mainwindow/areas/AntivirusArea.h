#pragma once
// The anti-virus add-on in the window: the "AVG Module" page, its entry in
// the navigation bar, the preparation at the deferred start-up, the scan timer
// and Scan Now, the database update, the replies of the anti-virus jobs and
// the threat dialogs with what they do to a torrent. The add-on's worker pool
// (one worker) is its own; it exists once the engine was started.
#include "AVGPackagesUnit.h"
#include "AVGScanUnit.h"
#include "WindowArea.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QWidget;
class TAVGModulePage;
class TAVGSettingsObj;
class TAVGThreatDlg;
class TAVGScanWorkObject;
class TCustomWorkObject;
class TGetAVGVersion;
class TGetVDBVersion;
class TNavigationBar;
class TTrayArea;
class TUpdVdbIncremental;
class TWorkThreadPool;
class TorrentListModel;

// What the page, "Scan Now" and "Update" say while no signatures are there.
inline constexpr const char *NoVirusDatabaseText =
    "There is no virus database: run \"sudo freshclam\" (package clamav-freshclam) to get one.";
// The same while the engine library cannot be loaded (said before the database).
inline constexpr const char *NoEngineText =
    "The anti-virus engine could not be loaded: AVGFlat.so must lie beside the program, with ClamAV's "
    "library (libclamav) installed.";

class TAntivirusArea : public TWindowArea, private IAVGInstallHost
{
    Q_OBJECT

public:
    // settings: null for the program's own (or, when it has none, an
    // in-memory set of defaults).
    TAntivirusArea(TWindowContext &context, TTrayArea &tray, const TorrentListModel &torrents,
                   TAVGSettingsObj *settings = nullptr);
    ~TAntivirusArea() override;

    // Where the page goes and the navigation bar whose group 0 leads to it;
    // showPage brings the page to the front. Each may be null.
    void Place(QWidget *pageHost, TNavigationBar *navBar, int navGroup, std::function<void()> showPage);
    // The page and the reply routes.
    void Build() override;
    // The page shows the settings; the scan timer follows AutoScan.
    void Start() override;
    // The timer stops; the pool ends after its running job, and the engine
    // is finalised here when its finalise job did not run.
    void Stop() override;

    // Once per start, from the deferred start-up.
    void Prepare();
    // The program is terminating: a running scan or update is asked to stop,
    // waiting jobs are dropped and the finalise job is queued.
    void Terminate();

    // The scan run (the timer's tick and Scan Now).
    void AVGScanTimerTimer();
    // The page's Update command.
    void UpdateClick();
    void DeleteThreatTorrent(const QString &infoHash);
    void StopThreatTorrent(const QString &infoHash);
    void IgnoreThreatTorrent(const QString &infoHash);

    TAVGModulePage *Page() const { return m_page; }
    QTimer &ScanTimer() { return m_scanTimer; }
    TAVGSettingsObj &Settings() { return *m_settings; }
    TAVGPackageInstaller &Installer() { return *m_installer; }
    TWorkThreadPool *Pool() const { return m_pool.get(); }
    // The open threat dialog of a torrent, else null.
    TAVGThreatDlg *ThreatDialog(const QString &infoHash) const;

    // The threat dialog's countdown in seconds.
    int threatSeconds = 60;
    // The folder a torrent's data lies in (its name is joined to it); a
    // torrent whose folder is not known (empty) is not scanned, never looked
    // for in the default folder where a same-named file may lie.
    std::function<QString(const QString &infoHash)> savePathOf;
    // Takes every anti-virus job; by default queues it on the pool (tests
    // record and free them instead).
    std::function<void(TCustomWorkObject *job)> queueJob;

    // IAVGInstallHost (also reached by the preparation and the installer).
    void StartEngine(bool queueUpdate) override;
    void RunUpdate() override { UpdateClick(); }

private:
    QWidget *Window() override;
    bool ShuttingDown() override;
    Answer AskWarning(const QString &text) override;
    Answer AskConfirmation(const QString &text) override;
    void ShowError(const QString &text) override;
    void PlayWarningSound() override;

    void SetupNavGroup();
    // Shows on the page what keeps the module from working, the engine
    // library or the database (NoEngineText, NoVirusDatabaseText), and clears
    // it once both are there; returns the text shown, empty when none.
    QString MissingPartShown();
    void Queue(TCustomWorkObject *job);
    void QueueUpdate();
    QList<TAVGScanCandidate> ScanCandidates() const;
    void Balloon(const QString &text, TAVGBalloonIcon icon);
    void WMAVGVersion(TGetAVGVersion &job);
    void WMVDBVersion(TGetVDBVersion &job);
    void WMAVGScan(const QString &tag, TAVGScanWorkObject &job);
    void WMUpdIncremental(TUpdVdbIncremental &job);
    void OpenThreatDialog(const QString &tag, const TAVGScanWorkObject &job, const QString &headline);

    TTrayArea &m_tray;
    const TorrentListModel &m_torrents;
    std::unique_ptr<TAVGSettingsObj> m_ownSettings;
    TAVGSettingsObj *m_settings;
    std::unique_ptr<TAVGPackageInstaller> m_installer;
    std::unique_ptr<TWorkThreadPool> m_pool;
    QTimer m_scanTimer;
    QPointer<QWidget> m_pageHost;
    QPointer<TNavigationBar> m_navBar;
    int m_navGroup = 0;
    std::function<void()> m_showPage;
    TAVGModulePage *m_page = nullptr;
    // The page while no host holds it.
    std::unique_ptr<TAVGModulePage> m_ownPage;
    QHash<QString, QPointer<TAVGThreatDlg>> m_dialogs;
};
