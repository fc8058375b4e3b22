/*
 * Decides whether the anti-virus engine and its virus database are usable on this machine and,
 * when the database is missing, fetches, verifies and unpacks it. The AVGPackages checks look only
 * at local files: the engine counts when its library loads, and the database counts when the
 * user's two files exist or a system folder holds .cvd, .cld or .cud signatures.
 * TAVGPackageInstaller chains the steps through queued replies. Prepare may fetch the package
 * list, then CheckPackages either starts the engine or calls InstallAVGModules. That asks the user
 * and fetches the archive name, and InstallArchive downloads, hashes and unpacks the archive. Each
 * path calls done at most once, with true only when the engine was started.
 */
#include "AVGPackagesUnit.h"

#include "AVGFlatUnit.h"
#include "AVGSettingsUnit.h"
#include "ArchiveExtractor.h"
#include "ArchiveFormats.h"
#include "CommaText.h"
#include "ErrorLogUnit.h"
#include "ExtractErrors.h"
#include "GlobalUnit.h"
#include "HttpClient.h"
#include "IsxdlUnit.h"
#include "SevenZipLibrary.h"
#include "SpecialFolders.h"
#include "VendorService.h"
#include "VersionInfo.h"
#include "WorkQueueUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const char MissingModuleText[] =
    "All or part of the AVG SDK Core Module is missing!\n\r\n\rDownloading files should take less than a few "
    "minutes.\n\rDo you want to download and use the missing module now?";
const char InstallFailedText[] = "The AVG SDK Core installation was aborted or an error occured!";
const char ExtractFailedText[] = "The AVG antivirus package could not be extracted!";
const char ReadyText[] = "The AVG scanning and update engines are ready to use!\n\r\n\rUpdating the "
                         "incremental virus database should "
                         "take < 2 minutes.\n\rWould you like to apply the incremental antivirus updates "
                         "now?\n\r\n\rNote to firewall "
                         "users: this program makes use of a utility\n\rto connect to AVG's secure servers. "
                         "Please allow \"wget.exe\"!";
const char WizardLabel[] = "Downloading AVG SDK Core Module";
const char WizardDescription[] = "Please wait while downloading AVG SDK Core and Antivirus Database files...";
const char WizardTitle[] = "Brambleworth AVG Module Setup";
const char SystemSevenZip[] = "/usr/lib/p7zip/7z.so";
const char DefaultSystemDatabase[] = "/var/lib/clamav";

// Set by SetSystemDatabaseFolder; while empty, the environment variable or the default folder is
// used instead.
QString g_systemDatabaseFolder;

// One GET to the vendor service on the installer's worker.
class TAVGServiceRequest : public TCustomWorkObject
{
public:
    TAVGServiceRequest(THttpRequest request, TWorkDoneEvent onDone)
        : TCustomWorkObject(std::move(onDone)), m_request(std::move(request))
    {
    }
    // Runs on the pool's worker thread; Result is read only later, on the window thread, by the
    // queued reply in Request.
    void DoWork() override { Result = THttpClient().Perform(m_request); }

    THttpResult Result;

private:
    const THttpRequest m_request;
};

// An empty path must be rejected here because QDir("") would list the current directory. Only
// files directly in the folder count.
bool HasSignatures(const QString &folder)
{
    if (folder.isEmpty()) return false;
    const QStringList found = QDir(folder).entryList(
        {QStringLiteral("*.cvd"), QStringLiteral("*.cld"), QStringLiteral("*.cud")}, QDir::Files);
    return !found.isEmpty();
}

QString UserDatabaseFile()
{
    return AVGDatabaseFile();
}

// Both the description and the signature file must exist. UnpackDatabase moves the description
// last, so a move that stops partway does not make a new install pass this check.
bool UserDatabaseInstalled()
{
    const QString folder = AVGDataFolder();
    return QFileInfo(folder + QStringLiteral("avgavvdb.xml")).isFile() &&
           QFileInfo(folder + QStringLiteral("incavi.avm")).isFile();
}

// Each file gets up to three deletion attempts, and the results are ignored.
void DeleteFiles(const QStringList &files)
{
    for (const QString &file : files)
        DeleteFileRetry(file, 3);
}

} // namespace

namespace AVGPackages {

// Keeps only items whose '=' comes after at least one character. So "wget=1.2" stays, while "=1.2"
// (no name) and "avgavvdb" (no '=') are dropped.
QStringList ParsePackageList(const QByteArray &body)
{
    QStringList lines;
    for (const QString &item : CommaText::Split(QString::fromUtf8(body))) {
        if (item.indexOf(u'=') > 0) lines.append(item);
    }
    return lines;
}

// The result is appended to a download folder path, so only one plain file name is accepted. For
// example, " avgavvdb_2.zip\n" trims to an accepted name, while "../x.zip" or "a b.zip" fail the
// pattern and give the default name.
QString SafeArchiveName(const QByteArray &reply)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+\\.zip$"));
    const QString name = QString::fromUtf8(reply).trimmed();
    if (plain.match(name).hasMatch() && name != QStringLiteral(".zip")) return name;
    return QString::fromLatin1(DefaultDatabaseArchive);
}

// The lookup order is the explicit override, then the environment variable, then the default
// folder. Nothing is cached, so a changed variable counts on the next call.
QString SystemDatabaseFolder()
{
    if (!g_systemDatabaseFolder.isEmpty()) return g_systemDatabaseFolder;
    // Desktop tests of the whole program choose whether the machine has one.
    const QString forTests = qEnvironmentVariable("BRAMBLEWORTH_TEST_SYSTEM_CLAMAV");
    return forTests.isEmpty() ? QString::fromLatin1(DefaultSystemDatabase) : forTests;
}

void SetSystemDatabaseFolder(const QString &folder)
{
    g_systemDatabaseFolder = folder;
}

// The system folder is chosen only when the user's pair of files is incomplete and the system
// folder has signatures. For example, with no user files and the default folder holding main.cvd,
// the result is "/var/lib/clamav/incavi.avm".
QString EffectiveDatabaseFile()
{
    if (!UserDatabaseInstalled() && HasSignatures(SystemDatabaseFolder()))
        return QDir(SystemDatabaseFolder()).absoluteFilePath(QStringLiteral("incavi.avm"));
    return UserDatabaseFile();
}

bool NativePresent()
{
    return LoadAVGFlat();
}

// Uses the same two conditions as EffectiveDatabaseFile: the user's pair of files first, the
// system signatures second.
bool VirusDbPresent()
{
    return UserDatabaseInstalled() || HasSignatures(SystemDatabaseFolder());
}

// Any other name, an unknown one included, is answered by the engine library check.
bool Present(const QString &package)
{
    if (package == QLatin1String("avgavvdb")) return VirusDbPresent();
    return NativePresent();
}

} // namespace AVGPackages

// m_replies exists from the start so every queued reply has a context object; the worker pool is
// created only on the first Request.
TAVGPackageInstaller::TAVGPackageInstaller(IAVGInstallHost &host, TAVGSettingsObj &settings)
    : m_host(host), m_settings(settings), m_replies(std::make_unique<QObject>())
{
}

TAVGPackageInstaller::~TAVGPackageInstaller()
{
    // Set first because destroying the pool waits for the running request, and that request was
    // given this flag as its abortFlag.
    m_abort = true;
    m_requests.reset(); // waits for the aborted request; its reply stays queued on m_replies
    m_replies.reset();  // and goes with it
}

// m_waiting counts a request from submission until its reply runs on the window thread. The reply
// runs on m_replies' thread and only while that object still exists.
void TAVGPackageInstaller::Request(const QString &url, qint64 maxBytes,
                                   std::function<void(const THttpResult &result)> reply)
{
    THttpRequest request;
    request.url = url;
    request.connectTimeoutMs = 10000;
    request.timeoutMs = requestTimeoutMs;
    request.maxBodyBytes = maxBytes;
    request.abortFlag = &m_abort;
    if (!m_requests) m_requests = std::make_unique<TWorkThreadPool>(1, true);
    ++m_waiting;
    QObject *context = m_replies.get();
    // The worker's done callback takes ownership of the job in a shared_ptr, so the job lives
    // until the queued lambda has read Result. If m_replies is destroyed first, Qt discards the
    // queued lambda and the job is freed with it.
    m_requests->AddWork(new TAVGServiceRequest(request, [this, context, reply](TCustomWorkObject *job) {
        // On the worker: only hand the job over to the window thread.
        const std::shared_ptr<TCustomWorkObject> owned(job);
        QMetaObject::invokeMethod(
            context,
            [this, owned, reply] {
                // Decremented before the reply runs, so Waiting() is already false when the reply
                // continues the flow or issues the next request.
                --m_waiting;
                reply(static_cast<const TAVGServiceRequest &>(*owned).Result);
            },
            Qt::QueuedConnection);
    }));
}

void TAVGPackageInstaller::Prepare(TDone done)
{
    const QString url =
        VendorService::Url(QString::fromLatin1(AVGPackages::DownloadsPath) + QStringLiteral("packages.asp"));
    // Without a vendor URL the list fetch is skipped, and CheckPackages runs before Prepare
    // returns.
    if (url.isEmpty()) return CheckPackages(done);
    // The body is limited to 64 KiB. A failed fetch is only logged: the stored list stays as it
    // was and the local checks still run.
    Request(url, 64 * 1024, [this, done](const THttpResult &result) {
        if (!result.ok)
            ErrorLog().Log("[PACKAGES_ASP] %s: %s", HttpErrorName(result.error), result.message);
        else
            m_settings.SetPackageList(AVGPackages::ParsePackageList(result.body));
        // Checked after the reply arrives because the window may have begun closing while the
        // request was waiting.
        if (m_host.ShuttingDown()) {
            if (done) done(false);
            return;
        }
        CheckPackages(done);
    });
}

void TAVGPackageInstaller::CheckPackages(const TDone &done)
{
    // The list only informs; presence is judged by what is on this machine, so
    // an offline start neither asks again nor wipes the stored versions.
    if (!AVGPackages::NativePresent()) {
        ErrorLog().Log("[AVGPrepare] the anti-virus engine library %s could not be loaded",
                       QString::fromLatin1(AVGFlatLibraryName));
        if (done) done(false);
        return;
    }
    // Versions are stored only after the library has loaded, so the settings never list native
    // packages that cannot be used.
    StoreNativeVersions();
    // From here on, the interactive install is responsible for calling done.
    if (!AVGPackages::VirusDbPresent()) return InstallAVGModules(done);
    // The incremental update is queued only when AutoUpdate is set.
    m_host.StartEngine(m_settings.AutoUpdate);
    if (done) done(true);
}

void TAVGPackageInstaller::StoreNativeVersions()
{
    // The shipped library is these packages; never store an empty version.
    const QString version = QStringLiteral(BW_VERSION_TEXT);
    // Five of the six package fields get this version; avgavvdb is set only from the server's
    // archive name in InstallAVGModules.
    m_settings.avgavsdkbin = version;
    m_settings.AVGFlat = version;
    m_settings.msvc90 = version;
    m_settings.openssl = version;
    m_settings.wget = version;
}

void TAVGPackageInstaller::InstallAVGModules(TDone done)
{
    // finish captures done by reference and is used only before this function returns. The Request
    // lambda below keeps its own copy because it runs later.
    const auto finish = [&done](bool started) {
        if (done) done(started);
    };
    if (m_host.ShuttingDown()) return finish(false);
    // Nothing here can be downloaded to replace the engine library.
    if (!AVGPackages::NativePresent()) return finish(false);
    if (!VendorService::IsConfigured()) {
        // Nothing to fetch from; a system database would already have counted.
        ErrorLog().Log("[InstallAVGModules] %s", QString::fromLatin1(VendorService::kNotConfiguredText));
        return finish(false);
    }
    m_host.PlayWarningSound();
    // Any answer other than Yes, Cancel included, ends with done(false) before anything is
    // downloaded.
    if (m_host.AskWarning(QString::fromLatin1(MissingModuleText)) != IAVGInstallHost::Answer::Yes)
        return finish(false);

    // The server's reply names the archive to fetch; 4096 bytes is the body limit for that name.
    Request(
        VendorService::Url(QString::fromLatin1(AVGPackages::DownloadsPath) + QStringLiteral("avgavvdb.asp")),
        4096, [this, done](const THttpResult &result) {
            // After a failed request the install still goes on with the default archive name, but
            // the stored avgavvdb stays unchanged.
            QString name = QString::fromLatin1(AVGPackages::DefaultDatabaseArchive);
            if (!result.ok) {
                ErrorLog().Log("[AVGAVVDB_ASP] %s: %s", HttpErrorName(result.error), result.message);
            } else {
                name = AVGPackages::SafeArchiveName(result.body);
                // Logs only when the trimmed reply was replaced by the default name; the accepted
                // name is what gets stored.
                if (name != QString::fromUtf8(result.body).trimmed())
                    ErrorLog().Log("[AVGAVVDB_ASP] not a plain archive name, using %s", name);
                m_settings.avgavvdb = name;
            }
            if (m_host.ShuttingDown()) {
                if (done) done(false);
                return;
            }
            InstallArchive(name, done);
        });
}

// Nothing is unpacked until it is verified: both files are downloaded, the published hash is read
// and compared with the archive's hash, and only then is the archive unpacked. Every failure
// deletes both downloads and reports false.
void TAVGPackageInstaller::InstallArchive(const QString &archiveName, const TDone &done)
{
    const auto finish = [&done](bool started) {
        if (done) done(started);
    };
    const QString downloads = SpecialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("Brambleworth/");
    QDir().mkpath(downloads);
    const QString archive = downloads + archiveName;
    const QString checksum = archive + QStringLiteral(".sha256");
    const QString address = VendorService::Url(QString::fromLatin1(AVGPackages::DownloadsPath) + archiveName);
    // Each entry has the form "url=localpath". The checksum comes from the archive's address with
    // ".sha256" appended and is saved beside the archive.
    const QStringList list = {address + u'=' + archive, address + QStringLiteral(".sha256=") + checksum};
    const QString image = downloads + QStringLiteral("data/WizModernSmallImage-IS.bmp");
    const QStringList downloaded = {archive, checksum};

    if (!DownloadFileList(m_host.Window(), QString::fromLatin1(WizardTitle), QString::fromLatin1(WizardLabel),
                          QString::fromLatin1(WizardDescription), image, list,
                          AVGPackages::MaxDatabaseArchiveBytes)) {
        m_host.ShowError(QString::fromLatin1(InstallFailedText));
        DeleteFiles(downloaded);
        return finish(false);
    }
    QFile sumFile(checksum);
    // This is the logged reason when the file cannot be opened; PublishedSha256 may replace it
    // through the pointer. Only the first 4096 bytes are read.
    QString why = QStringLiteral("cannot read the published checksum");
    const QString published = sumFile.open(QIODevice::ReadOnly)
                                  ? VendorService::PublishedSha256(sumFile.read(4096), &why)
                                  : QString();
    sumFile.close();
    if (published.isEmpty()) {
        ErrorLog().Log("[InstallAVGModules] %s: %s", archiveName, why);
        m_host.ShowError(QString::fromLatin1(InstallFailedText));
        DeleteFiles(downloaded);
        return finish(false);
    }
    const QString actual = VendorService::Sha256OfFile(archive);
    // The two hashes are compared as exact strings, so both helpers must produce the same text
    // form.
    if (actual != published) {
        ErrorLog().Log("[InstallAVGModules] %s does not match its published SHA-256", archiveName);
        m_host.ShowError(QString::fromLatin1(InstallFailedText));
        DeleteFiles(downloaded);
        return finish(false);
    }
    // A closing window stops the install here, before unpacking, and the downloads are removed.
    if (m_host.ShuttingDown()) {
        DeleteFiles(downloaded);
        return finish(false);
    }
    if (!UnpackDatabase(archive)) {
        m_host.ShowError(QString::fromLatin1(ExtractFailedText));
        DeleteFiles(downloaded);
        return finish(false);
    }
    // The downloads are removed on success too, so only the unpacked database remains.
    DeleteFiles(downloaded);
    StoreNativeVersions();
    m_host.StartEngine(false);
    // Pending window events run before the modal question. If a shutdown began in the meantime,
    // the result is still true because the engine has already been started.
    QCoreApplication::processEvents();
    if (m_host.ShuttingDown()) return finish(true);
    if (m_host.AskConfirmation(QString::fromLatin1(ReadyText)) == IAVGInstallHost::Answer::Yes)
        m_host.RunUpdate();
    finish(true);
}

// Unpacks into a staging folder beside the anti-virus folder and moves the
// files over only when the archive is whole and holds a database, with the
// database's description written last: an interrupted install never looks
// installed.
bool TAVGPackageInstaller::UnpackDatabase(const QString &archive)
{
    // AVGDataFolder ends with a separator, so chopping it gives a sibling staging folder:
    // "<folder>/" becomes "<folder>.new/".
    const QString target = AVGDataFolder();
    QString staging = target;
    staging.chop(1);
    staging += QStringLiteral(".new/");
    // Leftovers from an earlier interrupted unpack are cleared so they cannot be moved in with
    // this archive.
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging) || !QDir().mkpath(target)) {
        ErrorLog().Log("[ElevatedExtraction] cannot create %s", staging);
        return false;
    }
    try {
        using namespace bw7z;
        // The archive format is chosen from the file extension; an unknown extension is handled
        // like any other extraction error.
        const std::optional<std::uint8_t> format = FormatForExtension(ExtensionOf(archive));
        if (!format) throw std::runtime_error("unsupported archive");
        const std::unique_ptr<SevenZipLibrary> library =
            SevenZipLibrary::Load(SevenZipLibrary::DefaultCandidates(QCoreApplication::applicationDirPath(),
                                                                     QLatin1String(SystemSevenZip)));
        ArchiveExtractor(*library).extract({archive, staging, *format, QString()});
    } catch (const bw7z::Exception &e) {
        ErrorLog().Log("[ElevatedExtraction] %s", e.line());
        QDir(staging).removeRecursively();
        return false;
    } catch (const std::exception &e) {
        ErrorLog().Log("[ElevatedExtraction] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
        QDir(staging).removeRecursively();
        return false;
    }
    const QDir from(staging);
    // Both database files must sit directly in the staging folder; an archive that holds them only
    // in a subfolder is rejected.
    if (!from.exists(QStringLiteral("avgavvdb.xml")) || !from.exists(QStringLiteral("incavi.avm"))) {
        ErrorLog().Log("[ElevatedExtraction] %s holds no virus database", QFileInfo(archive).fileName());
        QDir(staging).removeRecursively();
        return false;
    }
    // Only top-level files, hidden ones included, are moved, and subfolders are deleted with the
    // staging folder. The description is put last so the user's database counts as installed only
    // after every other file is in place.
    QStringList files = from.entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QStringLiteral("avgavvdb.xml"));
    files.append(QStringLiteral("avgavvdb.xml"));
    bool ok = true;
    for (const QString &name : files) {
        const QString dest = target + name;
        // rename() replaces in one step; QFile::rename refuses an existing target.
        if (::rename(QFile::encodeName(staging + name).constData(), QFile::encodeName(dest).constData()) !=
            0) {
            ErrorLog().Log("[ElevatedExtraction] cannot move %s into %s", name, target);
            ok = false;
            break;
        }
    }
    // The staging folder is removed on success and on failure alike.
    QDir(staging).removeRecursively();
    return ok;
}
