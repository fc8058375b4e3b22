#include "GlobalUnit.h"

#include "BwRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <cerrno>
#include <ctime>
#include <unistd.h>

bool TGlobal::GetTerminating() const
{
    std::lock_guard lock(m_lock);
    return m_terminating;
}

void TGlobal::SetTerminating(bool value)
{
    std::lock_guard lock(m_lock);
    m_terminating = value;
}

TGlobal &Global()
{
    static TGlobal instance; // thread-safe first creation
    return instance;
}

QString UserDataFolder(bool create)
{
    const QString folder = QFile::decodeName(QByteArray::fromStdString(bwrules::UserDataFolder()));
    if (create && !QDir().mkpath(folder)) return QString();
    return folder;
}

const TAppFormatSettings AppFormatSettings;

QString FormatAppDateTime(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int WindowsVersionIndex(int platform, int major, int minor, const QString &csdText, int servicePackWord)
{
    const int spMajor = servicePackWord >> 8;
    if (platform == 1) {
        if (minor == 0) return csdText == QLatin1String("B") ? 2 : 1;
        if (minor == 1 || minor == 10) return csdText == QLatin1String("A") ? 4 : 3;
        if (minor == 9 || minor == 90) return 5;
        return 0;
    }
    if (platform != 2) return 0;
    if (major == 3) return 6;
    if (major == 4) return 7;
    if (major == 5 && (minor == 0 || minor == 1)) {
        const int base = minor == 0 ? 8 : 13;
        if (servicePackWord == 0) return base;
        if (spMajor >= 1 && spMajor <= 3) return base + spMajor;
        return base + 4;
    }
    if (major == 5 && minor == 2) return 18;
    if (major == 6 && minor == 0) {
        if (servicePackWord == 0) return 19;
        if (spMajor == 1 || spMajor == 2) return 19 + spMajor;
        return 0;
    }
    if (major == 6 && minor == 1) return 22;
    return 0;
}

int GetWindowsVersionIndex()
{
    return 22;
}
bool IsWinNT()
{
    return true;
}
int ProcessorCount()
{
    return qMax(1, QThread::idealThreadCount());
}

const QStringList &SystemFolderPrefixes()
{
    static const QStringList prefixes = {"/usr/",   "/bin/",    "/sbin/", "/lib/",  "/lib32/",
                                         "/lib64/", "/libx32/", "/etc/",  "/boot/", "/proc/",
                                         "/sys/",   "/dev/",    "/var/"};
    return prefixes;
}

bool IsSystemPath(const QString &path)
{
    QString p = QDir::cleanPath(path);
    if (p.isEmpty() || p == QLatin1String("/")) return true;
    // Resolve links so "/home/me/link-to-etc" is refused too.
    const QString canon = QFileInfo(p).canonicalFilePath();
    for (const QString &candidate : {p, canon}) {
        if (candidate.isEmpty()) continue;
        const QString withSlash = candidate.endsWith('/') ? candidate : candidate + '/';
        if (withSlash == QLatin1String("/")) return true;
        for (const QString &prefix : SystemFolderPrefixes())
            if (withSlash.startsWith(prefix)) return true;
    }
    return false;
}

QString ExtractExt(const QString &name)
{
    const int i = qMax(name.lastIndexOf('.'), qMax(name.lastIndexOf('/'), name.lastIndexOf(':')));
    if (i < 0 || name.at(i) != '.') return {};
    return name.mid(i);
}

bool IsDotEntry(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

bool IsValidEmail(const QString &text)
{
    const int at = text.indexOf('@');
    if (at <= 0) return false;
    const QString local = text.left(at);
    const QString domain = text.mid(at + 1);
    if (domain.size() < 5) return false;
    const int dot = domain.indexOf('.');
    if (dot < 0 || domain.size() - dot - 1 < 2) return false;
    auto allowed = [](const QString &s) {
        for (QChar c : s) {
            const ushort u = c.unicode();
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                            u == '-' || u == '.' || u == '_';
            if (!ok) return false;
        }
        return true;
    };
    return allowed(local) && allowed(domain);
}

QString NewGuidString()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

QString JoinWords(const QString &text, QChar separator)
{
    auto isSpaceOrControl = [](QChar c) { return c.unicode() <= ' '; };
    int b = 0, e = text.size();
    while (b < e && isSpaceOrControl(text.at(b)))
        ++b;
    while (e > b && isSpaceOrControl(text.at(e - 1)))
        --e;
    QStringList words;
    int i = b;
    while (i < e) {
        const int blank = text.indexOf(' ', i);
        if (blank < 0 || blank >= e) {
            words << text.mid(i, e - i);
            break;
        }
        words << text.mid(i, blank - i);
        i = blank + 1;
        while (i < e && isSpaceOrControl(text.at(i)))
            ++i;
    }
    return words.join(separator);
}

QString GetEnvVar(const QString &name)
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString ExpandPercentVar(const QString &path)
{
    if (path.startsWith('%')) {
        const int second = path.indexOf('%', 1);
        const bool hasSeparator = path.indexOf('\\', 1) > 0 || path.indexOf('/', 1) > 0;
        if (hasSeparator && second > 0) return GetEnvVar(path.mid(1, second - 1)) + path.mid(second + 1);
    }
    if (path.size() >= 2 && path.endsWith('%')) return GetEnvVar(path.mid(1, path.size() - 2));
    return path;
}

QString NormalizePath(const QString &path)
{
    const QString canon = QFileInfo(path).canonicalFilePath();
    return canon.isEmpty() ? path : canon;
}

quint32 TickCountMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}

int RunProcess(const QString &commandLine)
{
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty()) return -1;
    const QString program = args.takeFirst();
    return QProcess::startDetached(program, args) ? STILL_ACTIVE : -1;
}

void DeleteFileRetry(const QString &fileName, int tries)
{
    const QByteArray name = QFile::encodeName(fileName);
    for (int i = 0; i < tries; ++i) {
        if (i > 0) QThread::msleep(250);
        if (::unlink(name.constData()) == 0 || errno == ENOENT || errno == ENOTDIR) return;
    }
}

bool IsElevated()
{
    return ::geteuid() == 0;
}
