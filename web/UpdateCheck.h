#pragma once
// The program-update check: the vendor service's "/lastversion.asp" answers
// "version=parameters" on its first line. The request runs off the window
// thread; a newer version is offered, downloaded, checked against the
// SHA-256 published beside it, and started with arguments of our own.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

#include "WorkQueueUnit.h" // EConvertError: a version text that is not four decimal parts

namespace UpdateCheck {

inline constexpr const char *VersionPath = "/lastversion.asp";
inline constexpr const char *InstallerPath = "/members/downloads/BrambleworthSetup.exe";

struct TVersionReply
{
    QString latestVersion; // before the first '=' of the first line; empty without one
    QString parameters;    // after it
    bool hasLine = false;  // the reply had a first line at all
};

// True when latest is newer than current: four decimal parts compared in
// order. Throws EConvertError when either is not four decimal parts.
bool CompareVersions(const QString &latest, const QString &current);
TVersionReply ParseReply(const QByteArray &body);

// The offer's lines, joined by CR LF.
QString OfferText(const QString &current, const QString &latest);
QString LatestText(const QString &current);

// The installer's arguments, one per entry: "/LANG=xx", then "/VERYSILENT"
// for mode 2 or "/SILENT" for mode 1. A server's parameter text is never
// passed on.
QStringList InstallerArguments(int languageIndex, int mode);

// The program's own version, four parts.
QString CurrentVersion();

struct TCheckResult
{
    bool ok = false;
    QString error; // "<kind>: <message>" when not ok
    TVersionReply reply;
};

// One request, synchronous; safe on any thread. followRedirects: the start-up
// check follows them (http/https only), the manual one does not.
TCheckResult FetchLatestVersion(bool followRedirects, int connectTimeoutMs, int totalTimeoutMs);

// Checks the downloaded installer against "<installer address>.sha256" from
// the same service and starts it with arguments. False, with a sentence for
// the user in error, when the checksum is missing or differs or the program
// cannot be started; nothing is started then.
bool VerifyAndStartInstaller(const QString &installerFile, const QStringList &arguments, QString &error,
                             int timeoutMs = 30000);

} // namespace UpdateCheck

// Runs FetchLatestVersion on a thread of its own and reports on the thread
// that made it.
class TCheckUpdate : public QObject
{
    Q_OBJECT
public:
    explicit TCheckUpdate(QObject *parent = nullptr);
    ~TCheckUpdate() override;
    bool followRedirects = false;
    int connectTimeoutMs = 5000;
    int totalTimeoutMs = 10000;

    // One check at a time; false while one runs.
    bool Start();
    bool Running() const { return m_running; }

signals:
    void finished(const UpdateCheck::TCheckResult &result);

private:
    bool m_running = false;
    class Worker;
    Worker *m_worker = nullptr;
};

Q_DECLARE_METATYPE(UpdateCheck::TCheckResult)
