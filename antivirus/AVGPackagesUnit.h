#pragma once
// The anti-virus add-on's preparation and installation. The engine library
// ships with the program over Debian's libclamav, so the packages that carry
// native code are never downloaded: they count as present when the shipped
// library loads, with the program's own version as theirs. Only the virus
// database is fetched, from the vendor service, through the download wizard;
// its SHA-256 must match the one published beside it, and it is unpacked per
// user, with the extractor's path checks, without elevation.
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QWidget;
class TAVGSettingsObj;
class TWorkThreadPool;
struct THttpResult;

// What the add-on needs of the window.
class IAVGInstallHost
{
public:
    enum class Answer
    {
        Yes,
        No,
        Cancel
    };
    virtual ~IAVGInstallHost() = default;
    virtual QWidget *Window() = 0;
    virtual bool ShuttingDown() = 0;
    // Centred Yes/No/Cancel questions, Yes the default.
    virtual Answer AskWarning(const QString &text) = 0;
    virtual Answer AskConfirmation(const QString &text) = 0;
    // A centred error notice.
    virtual void ShowError(const QString &text) = 0;
    // The warning sound before the first question.
    virtual void PlayWarningSound() {}
    // Creates the anti-virus pool unless it exists and queues the initialisation,
    // the database version and the engine version (in that order), and, with
    // queueUpdate, the incremental update.
    virtual void StartEngine(bool queueUpdate) = 0;
    // The add-on page's Update command.
    virtual void RunUpdate() = 0;
};

namespace AVGPackages {

// The six packages in the order of their checks.
inline const QStringList CheckOrder = {QStringLiteral("avgavsdkbin"), QStringLiteral("avgavvdb"),
                                       QStringLiteral("AVGFlat"),     QStringLiteral("msvc90"),
                                       QStringLiteral("openssl"),     QStringLiteral("wget")};
// The five that hold native code on other systems.
inline const QStringList NativePackages = {QStringLiteral("avgavsdkbin"), QStringLiteral("AVGFlat"),
                                           QStringLiteral("msvc90"), QStringLiteral("openssl"),
                                           QStringLiteral("wget")};

inline constexpr const char *DownloadsPath = "/members/downloads/avg/";
inline constexpr const char *DefaultDatabaseArchive = "avgavvdb.zip";
// The most the database archive (or its checksum) may have: some times a
// whole ClamAV database, far less than a full disk.
inline constexpr qint64 MaxDatabaseArchiveBytes = qint64(1) << 30;

// The package list's text as "name=version" lines: items separated by commas
// or white space (line breaks included), quoted items taken whole; items
// without "=" are dropped.
QStringList ParsePackageList(const QByteArray &body);
// A server's archive name when it is a plain "[A-Za-z0-9._-]+.zip" name (after
// trimming), else the default archive name.
QString SafeArchiveName(const QByteArray &reply);

// The system's own ClamAV database folder, used while the user has none of his
// own; tests point it elsewhere (empty restores the default, which
// BRAMBLEWORTH_TEST_SYSTEM_CLAMAV replaces when set).
QString SystemDatabaseFolder();
void SetSystemDatabaseFolder(const QString &folder);
// The database file the scans and the version query use: the user's own
// "incavi.avm" when the user's database is installed, else the same name in
// the system's folder when that holds signatures, else the user's.
QString EffectiveDatabaseFile();

bool NativePresent();
// The user's database ("avgavvdb.xml" and "incavi.avm" in the anti-virus
// folder), or the system's signatures.
bool VirusDbPresent();
// One check by package name (names as in CheckOrder).
bool Present(const QString &package);

} // namespace AVGPackages

// Preparation and installation; lives on the window thread. Requests to the
// vendor service run as jobs on a worker of the installer's own and the flow
// goes on when their reply reaches the window thread, so the window keeps
// taking input while the service is slow or stalls.
class TAVGPackageInstaller
{
public:
    // Called on the window thread when a preparation or an installation has
    // ended; true when the engine was started.
    using TDone = std::function<void(bool engineStarted)>;

    TAVGPackageInstaller(IAVGInstallHost &host, TAVGSettingsObj &settings);
    // A request still on its way is aborted and its reply dropped.
    ~TAVGPackageInstaller();

    // Once per start, after the session started: fetch the package list (when a
    // vendor service is configured), then install what is missing or start the
    // engine. Without a request to wait for, done is called before this returns.
    void Prepare(TDone done = {});
    // Asks, downloads the database with its checksum, unpacks it and starts the
    // engine.
    void InstallAVGModules(TDone done = {});
    // True while a request to the service is on its way.
    bool Waiting() const { return m_waiting > 0; }

    // The total time one request to the service may take.
    int requestTimeoutMs = 30000;

private:
    void Request(const QString &url, qint64 maxBytes, std::function<void(const THttpResult &result)> reply);
    void CheckPackages(const TDone &done);
    void InstallArchive(const QString &archiveName, const TDone &done);
    bool UnpackDatabase(const QString &archive);
    void StoreNativeVersions();

    IAVGInstallHost &m_host;
    TAVGSettingsObj &m_settings;
    int m_waiting = 0;
    std::atomic<bool> m_abort{false};
    // Replies are delivered through this object, so those for a gone
    // installer are never run; it outlives the worker.
    std::unique_ptr<QObject> m_replies;
    std::unique_ptr<TWorkThreadPool> m_requests;
};
