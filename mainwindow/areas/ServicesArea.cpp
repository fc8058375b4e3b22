#include "ServicesArea.h"

#include "DialogsUnit.h"
#include "DownloadFormUnit.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "ModalResults.h"
#include "SearchCacheRefresher.h"
#include "TrayArea.h"
#include "VendorService.h"
#include "WindowContext.h"
#include "WindowFolders.h"
#include "WindowMessages.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QThread>

namespace {
// The two states of the online-users icon.
QPixmap UsersPixmap(int image)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(image == TOnlineBlink::ImageOn ? QColor(60, 200, 60) : QColor(120, 140, 120));
    p.drawEllipse(1, 1, 10, 10);
    return pixmap;
}

class TClickFilter : public QObject
{
public:
    TClickFilter(QObject *parent, std::function<void()> click) : QObject(parent), m_click(std::move(click)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) m_click();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_click;
};
} // namespace

TServicesArea::TServicesArea(TWindowContext &context, TTrayArea &tray) : TWindowArea(context), m_tray(tray)
{
    m_onlineUsersTimer.setObjectName(QStringLiteral("OnlineUsersTimer"));
    m_onlineUsersTimer.setInterval(OnlineUsers::FirstInterval);
    connect(&m_onlineUsersTimer, &QTimer::timeout, this, &TServicesArea::OnlineUsersTimerTimer);
    m_onlineIconTimer.setObjectName(QStringLiteral("OnlineIconTimer"));
    m_onlineIconTimer.setInterval(TOnlineBlink::StepMs);
    connect(&m_onlineIconTimer, &QTimer::timeout, this, &TServicesArea::OnlineIconTimerTimer);
    m_check.connectTimeoutMs = 5000;
    m_check.totalTimeoutMs = 10000;
    connect(&m_check, &TCheckUpdate::finished, this, &TServicesArea::CheckUpdateTerminated);
}

TServicesArea::~TServicesArea()
{
    Stop();
}

void TServicesArea::Build()
{
    QMainWindow &window = m_context.Window();
    m_checkNow = new QAction(QStringLiteral("Check Program Updates Now"), &window);
    m_checkNow->setObjectName(QStringLiteral("dxBarLargeButtonCheckNow"));
    connect(m_checkNow, &QAction::triggered, this, &TServicesArea::dxBarLargeButtonCheckNowClick);
    m_context.AddAction(m_checkNow);
    // The stored option's action exists already; here it gets its caption.
    QAction *atStartup = m_context.Action(QStringLiteral("actCheckUpdatesAtStartup"));
    if (atStartup) atStartup->setText(QStringLiteral("Check for updates at startup"));
    if (QMenu *menu = m_tray.PopTray()) {
        QAction *before = m_tray.PopExit();
        menu->insertAction(before, m_checkNow);
        if (atStartup) menu->insertAction(before, atStartup);
        menu->insertSeparator(before);
    }

    auto *panel = new QWidget(&window);
    panel->setObjectName(QStringLiteral("Online Users"));
    // As wide as the count needs: the status bar's panel holding it grows along.
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    m_usersIcon = new QLabel(panel);
    m_usersIcon->setObjectName(QStringLiteral("dxBarStaticUsersImage"));
    m_users1 = new QLabel(OnlineUsers::LabelText(0, 0), panel);
    m_users1->setObjectName(QStringLiteral("dxBarStaticUsers1"));
    layout->addWidget(m_usersIcon);
    layout->addWidget(m_users1, 1);
    m_users2 = new QLabel(OnlineUsers::LabelText(0, 0), &window);
    m_users2->setObjectName(QStringLiteral("dxBarStaticUsers2"));
    SetUsersImage(TOnlineBlink::ImageOff);
    auto *click = new TClickFilter(this, [this] { dxBarStaticUsersClick(); });
    for (QWidget *w : {static_cast<QWidget *>(m_usersIcon), static_cast<QWidget *>(m_users1),
                       static_cast<QWidget *>(m_users2)}) {
        w->installEventFilter(click);
        w->setCursor(Qt::PointingHandCursor);
    }
    window.statusBar()->addPermanentWidget(panel);
    window.statusBar()->addPermanentWidget(m_users2);

    m_context.Replies().OnEvent(WM_INSTALLUPDATE, [this](WindowMessageEvent &m) { WMInstallUpdate(m); });
}

void TServicesArea::Start()
{
    if (!VendorService::IsConfigured() || m_searchRefresher) return;
    SearchCache::TStored stored;
    if (TSettingsObjects::Current()) {
        const TSearchSettingsObj &s = SearchSettingsObj();
        stored.searchPage = s.SearchPage;
        stored.indexPage = s.IndexPage;
        stored.searchVersion = s.SearchVersion;
        stored.indexVersion = s.IndexVersion;
    }
    m_searchRefresher = new TCheckSearchVersions(stored, SearchCache::DataFolder(), this);
    connect(m_searchRefresher, &TCheckSearchVersions::finished, this,
            &TServicesArea::CheckSearchVersionsTerminated);
    m_searchRefresher->Start();
}

void TServicesArea::CheckSearchVersionsTerminated(const SearchCache::TResult &result)
{
    // Settings are the window thread's: the worker only hands its result over.
    if (TSettingsObjects::Current())
        SearchCache::StoreResult(SearchSettingsObj(), result, SearchCache::DataFolder());
    if (m_searchRefresher) m_searchRefresher->deleteLater();
    emit searchCacheStored();
}

void TServicesArea::StartDeferred()
{
    if (!VendorService::IsConfigured() || m_onlineUsers) return;
    m_onlineUsers = std::make_unique<TCheckOnlineUsers>(m_context.Options().Guid);
    connect(m_onlineUsers.get(), &TCheckOnlineUsers::onlineUsers, this, &TServicesArea::WMOnlineUsers);
    m_onlineUsers->Start();
    m_onlineUsers->RequestCount();
    m_onlineUsersTimer.setInterval(OnlineUsers::FirstInterval);
    m_onlineUsersTimer.start();
}

void TServicesArea::Stop()
{
    m_onlineUsersTimer.stop();
    m_onlineIconTimer.stop();
    if (m_searchRefresher) m_searchRefresher->Stop();
    m_onlineUsers.reset(); // ends its thread after the request in progress
    if (m_installThread) {
        m_installThread->wait();
        delete m_installThread;
        m_installThread = nullptr;
    }
}

// The splash's questions.

bool TServicesArea::CheckUpdatesAtStartup()
{
    return m_context.IsChecked(QStringLiteral("actCheckUpdatesAtStartup")) && VendorService::IsConfigured();
}

void TServicesArea::CheckUpdateAtStartup(QWidget *splash, std::function<void(bool accepted)> done)
{
    TStartupUpdateSeams startup =
        seams.startupSeams ? seams.startupSeams(splash) : DefaultStartupUpdateSeams(splash);
    if (!startup.playSound)
        startup.playSound = [this] { m_tray.PlayResourceSound(QStringLiteral("DOG_BARK_WAV")); };
    // The splash shows "Checking updates..." while the request waits; it goes
    // only when a question opens, which it would otherwise cover.
    const QPointer<QWidget> shown(splash);
    const auto hideSplash = [shown] {
        if (shown) shown->hide();
    };
    if (startup.ask)
        startup.ask = [ask = std::move(startup.ask), hideSplash](const QString &text) {
            // An offer that arrives once the exit has begun is not made.
            if (Global().GetTerminating()) return false;
            hideSplash();
            return ask(text);
        };
    if (startup.download)
        startup.download = [download = std::move(startup.download), hideSplash](const QString &url,
                                                                                const QString &latest) {
            if (Global().GetTerminating()) return QString();
            hideSplash();
            return download(url, latest);
        };
    ::CheckUpdateAtStartup(this, startup, [this, done = std::move(done)](const TStartupUpdateResult &result) {
        if (!result.accepted) {
            // Nothing was saved this time: no older installer may be started.
            UpdateInstallerPath.clear();
            done(false);
            return;
        }
        UpdateInstallerPath = result.installerPath;
        m_startEndedInUpdate = true;
        PostWindowMessage(&m_context.Window(), WM_INSTALLUPDATE, 1,
                          std::uintptr_t(new QString(result.parameters)), &DeleteOwned<QString>);
        done(true);
    });
}

bool TServicesArea::HasSavedTorrents()
{
    // The first one answers: the folder may hold thousands.
    return QDirIterator(TorrentsFolder(), {QStringLiteral("*.torrent")},
                        QDir::Files | QDir::Hidden | QDir::System)
        .hasNext();
}

void TServicesArea::OpenHide()
{
    if (Global().GetTerminating()) return; // the exit began during the start
    // Without a notification area the window's own command minimises it
    // instead of hiding it, so -HIDE can never lose it.
    if (seams.openHide) seams.openHide();
}

bool TServicesArea::ExitStarted()
{
    return Global().GetTerminating();
}

void TServicesArea::ShowBalloon(const QString &title, const QString &text)
{
    m_tray.ShowTrayBalloon(title, text, TBalloonFlags::bfInfo, true);
}

// The manual check.

void TServicesArea::dxBarLargeButtonCheckNowClick()
{
    if (!VendorService::IsConfigured()) {
        Inform(QString::fromLatin1(VendorService::kNotConfiguredText));
        return;
    }
    if (!m_check.Start()) return;
    m_checkNow->setEnabled(false);
}

void TServicesArea::CheckUpdateTerminated(const UpdateCheck::TCheckResult &result)
{
    const QString current = UpdateCheck::CurrentVersion();
    if (!result.ok) {
        Inform(QStringLiteral("The update check failed: %1").arg(result.error));
    } else {
        try {
            if (!UpdateCheck::CompareVersions(result.reply.latestVersion, current)) {
                Inform(UpdateCheck::LatestText(current));
            } else {
                const QString offer = UpdateCheck::OfferText(current, result.reply.latestVersion);
                const bool yes =
                    seams.askUpdate
                        ? seams.askUpdate(offer)
                        : MessageDlgCenteredDef(
                              QString(offer).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                              TMsgDlgType::mtInformation, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes, &m_context.Window()) == QMessageBox::Yes;
                QString saved;
                if (yes) {
                    const QString url = VendorService::Url(QString::fromLatin1(UpdateCheck::InstallerPath));
                    if (seams.download) {
                        saved = seams.download(url, result.reply.latestVersion);
                    } else {
                        TDownloadForm dlg(&m_context.Window(), url, result.reply.latestVersion);
                        if (dlg.exec() == mrOk) saved = dlg.TargetFile;
                    }
                }
                // Declined or not downloaded: no older installer may be started.
                UpdateInstallerPath = saved;
                if (!saved.isEmpty())
                    PostWindowMessage(&m_context.Window(), WM_INSTALLUPDATE, 1,
                                      std::uintptr_t(new QString(result.reply.parameters)),
                                      &DeleteOwned<QString>);
            }
        } catch (const EConvertError &e) {
            ErrorLog().Log("[CheckUpdateTerminated] %s: %s", "EConvertError", QString::fromUtf8(e.what()));
            Inform(QStringLiteral("The update check failed: the update service's answer could not be read."));
        }
    }
    m_checkNow->setEnabled(true);
}

void TServicesArea::WMInstallUpdate(WindowMessageEvent &message)
{
    const std::unique_ptr<QString> parameters(message.Take<QString>());
    if (parameters && !parameters->isEmpty())
        ErrorLog().Log("[WMInstallUpdate] installer parameters from the service not used: %s", *parameters);
    if (m_installThread || UpdateInstallerPath.isEmpty()) return;
    const QString installer = UpdateInstallerPath;
    const QStringList arguments =
        UpdateCheck::InstallerArguments(m_context.Options().LanguageIndex, int(message.WParam()));
    // The checksum is fetched off the window thread; the window keeps painting.
    auto outcome = std::make_shared<std::pair<bool, QString>>(false, QString());
    m_installThread = QThread::create([installer, arguments, outcome] {
        outcome->first = UpdateCheck::VerifyAndStartInstaller(installer, arguments, outcome->second);
    });
    connect(m_installThread, &QThread::finished, this, [this, outcome] {
        if (!m_installThread) return;
        m_installThread->deleteLater();
        m_installThread = nullptr;
        InstallerDone(outcome->first, outcome->second);
    });
    m_installThread->start();
}

void TServicesArea::InstallerDone(bool started, const QString &error)
{
    if (started) {
        ErrorLog().Log("[WMInstallUpdate] installer started: %s", UpdateInstallerPath);
        if (seams.exitForUpdate) seams.exitForUpdate();
    } else {
        // The program stays: the user is told, and a start the offer ended goes on.
        Inform(error);
        if (m_startEndedInUpdate) {
            m_startEndedInUpdate = false;
            if (seams.continueStart) seams.continueStart();
        }
    }
    emit installFinished(started);
}

void TServicesArea::Inform(const QString &text)
{
    if (seams.inform)
        seams.inform(text);
    else
        ShowMessageCentered(text, TMsgDlgType::mtInformation, &m_context.Window());
}

// Online users.

void TServicesArea::OnlineUsersTimerTimer()
{
    m_blink.Start();
    m_onlineIconTimer.start();
    m_onlineUsersTimer.setInterval(OnlineUsers::NextInterval(m_onlineUsersTimer.interval()));
}

void TServicesArea::OnlineIconTimerTimer()
{
    const bool due = m_blink.Step();
    SetUsersImage(m_blink.Image());
    if (!due) return;
    m_onlineIconTimer.stop();
    if (m_onlineUsers) m_onlineUsers->RequestCount();
}

void TServicesArea::dxBarStaticUsersClick()
{
    if (!VendorService::IsConfigured()) {
        Inform(QString::fromLatin1(OnlineUsersNotConfiguredText));
        return;
    }
    if (m_onlineIconTimer.isActive() || m_blink.Running()) return;
    m_blink.Start();
    m_onlineIconTimer.start();
}

void TServicesArea::WMOnlineUsers(int a, int b)
{
    const QString text = OnlineUsers::LabelText(a, b);
    m_users1->setText(text);
    m_users2->setText(text);
}

void TServicesArea::SetUsersImage(int image)
{
    if (m_usersIcon) m_usersIcon->setPixmap(UsersPixmap(image));
}
