#include "UpdateCheck.h"

#include "ErrorLogUnit.h"
#include "HttpClient.h"
#include "LanguageUnit.h"
#include "VendorService.h"
#include "VersionInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <array>

namespace UpdateCheck {

namespace {

std::array<qulonglong, 4> Parts(const QString &version)
{
    const QStringList parts = version.split(u'.');
    if (parts.size() != 4)
        throw EConvertError(QStringLiteral("'%1' is not a valid version").arg(version).toStdString());
    std::array<qulonglong, 4> numbers{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const QString &p = parts[i];
        const bool digits =
            !p.isEmpty() && std::all_of(p.begin(), p.end(), [](QChar c) { return c.isDigit(); });
        numbers[size_t(i)] = digits ? p.toULongLong(&ok) : 0;
        if (!digits || !ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid version").arg(version).toStdString());
    }
    return numbers;
}

} // namespace

bool CompareVersions(const QString &latest, const QString &current)
{
    return Parts(latest) > Parts(current);
}

TVersionReply ParseReply(const QByteArray &body)
{
    TVersionReply reply;
    const QString text = QString::fromUtf8(body);
    const QString first = text.section(QRegularExpression(QStringLiteral("\r\n|\n|\r")), 0, 0);
    reply.hasLine = !text.isEmpty();
    const qsizetype eq = first.indexOf(u'=');
    if (eq >= 0) {
        reply.latestVersion = first.left(eq);
        reply.parameters = first.mid(eq + 1);
    }
    return reply;
}

QString OfferText(const QString &current, const QString &latest)
{
    return QStringList{QStringLiteral("Brambleworth has a new version available..."),
                       QStringLiteral("Your current  version number is: \"%1\".").arg(current),
                       QStringLiteral("The latest version available is: \"%1\".").arg(latest), QString(),
                       QStringLiteral("Do you want to download the update now?")}
        .join(QStringLiteral("\r\n"));
}

QString LatestText(const QString &current)
{
    return QStringLiteral("You are running the latest version: %1").arg(current);
}

QStringList InstallerArguments(int languageIndex, int mode)
{
    QStringList args{QStringLiteral("/LANG=") + ::LanguageCode(languageIndex)};
    if (mode == 2)
        args << QStringLiteral("/VERYSILENT");
    else if (mode == 1)
        args << QStringLiteral("/SILENT");
    return args;
}

QString CurrentVersion()
{
    return QStringLiteral(BW_VERSION_TEXT);
}

TCheckResult FetchLatestVersion(bool followRedirects, int connectTimeoutMs, int totalTimeoutMs)
{
    TCheckResult result;
    const QString url = VendorService::Url(QString::fromLatin1(VersionPath));
    if (url.isEmpty()) {
        result.error = QString::fromLatin1(VendorService::kNotConfiguredText);
        return result;
    }
    THttpRequest request;
    request.url = url;
    request.connectTimeoutMs = connectTimeoutMs;
    request.timeoutMs = totalTimeoutMs;
    request.stallTimeoutSec = qMax(1, totalTimeoutMs / 1000);
    request.maxRedirects = followRedirects ? 5 : 0;
    request.maxBodyBytes = 64 * 1024;
    const THttpResult http = THttpClient().Perform(request);
    if (!http.ok) {
        result.error = HttpErrorName(http.error) + QStringLiteral(": ") + http.message;
        return result;
    }
    result.ok = true;
    result.reply = ParseReply(http.body);
    return result;
}

bool VerifyAndStartInstaller(const QString &installerFile, const QStringList &arguments, QString &error,
                             int timeoutMs)
{
    const QString sumUrl = VendorService::Url(QString::fromLatin1(InstallerPath) + QStringLiteral(".sha256"));
    if (sumUrl.isEmpty()) {
        error = QString::fromLatin1(VendorService::kNotConfiguredText);
        return false;
    }
    THttpRequest request;
    request.url = sumUrl;
    request.connectTimeoutMs = 10000;
    request.timeoutMs = timeoutMs;
    request.maxBodyBytes = 4096;
    const THttpResult http = THttpClient().Perform(request);
    QString why;
    const QString published = http.ok ? VendorService::PublishedSha256(http.body, &why) : QString();
    if (published.isEmpty()) {
        if (http.ok) {
            ErrorLog().Log("[WMInstallUpdate] unusable published checksum: %s", why);
            error = QStringLiteral("The update could not be verified: %1. Nothing was installed.").arg(why);
        } else {
            ErrorLog().Log("[WMInstallUpdate] no published checksum: %s %s", HttpErrorName(http.error),
                           http.message);
            error = QStringLiteral("The update could not be verified: no checksum was published for it. "
                                   "Nothing was installed.");
        }
        return false;
    }
    if (VendorService::Sha256OfFile(installerFile) != published) {
        // Not the update: nothing may run it later by mistake.
        const bool removed = QFile::remove(installerFile);
        ErrorLog().Log("[WMInstallUpdate] %s does not match its published SHA-256%s", installerFile,
                       removed ? QStringLiteral(", removed") : QStringLiteral(", cannot be removed"));
        error = QStringLiteral(
            "The downloaded update does not match its published checksum. Nothing was installed.");
        return false;
    }
    QFile file(installerFile);
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    qint64 pid = 0;
    if (!QProcess::startDetached(installerFile, arguments, QString(), &pid)) {
        ErrorLog().Log("[WMInstallUpdate] cannot start %s", installerFile);
        error = QStringLiteral("The update could not be started.");
        return false;
    }
    return true;
}

} // namespace UpdateCheck

class TCheckUpdate::Worker : public QThread
{
public:
    Worker(bool follow, int connect, int total) : m_follow(follow), m_connect(connect), m_total(total) {}
    UpdateCheck::TCheckResult result;

protected:
    void run() override { result = UpdateCheck::FetchLatestVersion(m_follow, m_connect, m_total); }

private:
    bool m_follow;
    int m_connect;
    int m_total;
};

TCheckUpdate::TCheckUpdate(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<UpdateCheck::TCheckResult>();
}

TCheckUpdate::~TCheckUpdate()
{
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

bool TCheckUpdate::Start()
{
    if (m_running) return false;
    m_running = true;
    delete m_worker;
    m_worker = new Worker(followRedirects, connectTimeoutMs, totalTimeoutMs);
    connect(m_worker, &QThread::finished, this, [this] {
        m_running = false;
        const UpdateCheck::TCheckResult result = m_worker->result;
        if (!result.ok) ErrorLog().Log("[TCheckUpdate.Execute] %s", result.error);
        emit finished(result);
    });
    m_worker->start();
    return true;
}
