#pragma once
// Application-wide state and the small system helpers every part uses.
#include "SpecialFolders.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <mutex>

// The shutting-down flag, read by timers, reply handlers and jobs so they
// start no new work once the program is exiting.
class TGlobal
{
public:
    bool GetTerminating() const;
    void SetTerminating(bool value);

private:
    mutable std::mutex m_lock;
    bool m_terminating = false;
};

TGlobal &Global();

// Fixed formats for every text that must not follow the user's locale:
// "yyyy/mm/dd" written with '-' and ':' as separators, numbers in the C locale.
struct TAppFormatSettings
{
    QString ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    QChar DateSeparator = '-';
    QChar TimeSeparator = ':';
    QChar DecimalSeparator = '.';
};
extern const TAppFormatSettings AppFormatSettings;

// "2009-05-31 13:45:10".
QString FormatAppDateTime(const QDateTime &t);

// The running system's version index. The modern branches of the program
// expect the newest the table knows, so it is fixed at 22 here.
int GetWindowsVersionIndex();
// The version table itself: platform 1 = 95 family, 2 = NT.
int WindowsVersionIndex(int platform, int major, int minor, const QString &csdText, int servicePackWord);
bool IsWinNT();
int ProcessorCount();

// Folders a save folder must never be: the root itself, and anything under the
// system's own trees.
const QStringList &SystemFolderPrefixes();
bool IsSystemPath(const QString &path);

// The program's user data folder, "<data home>/Brambleworth/" (settings/,
// torrents/, the logs): the same folder the engine library uses. With create
// it is made when missing; empty when it cannot be made.
QString UserDataFolder(bool create = false);

// Text and path helpers.
QString ExtractExt(const QString &name);
bool IsDotEntry(const QString &name);
bool IsValidEmail(const QString &text);
QString NewGuidString();
QString JoinWords(const QString &text, QChar separator);
QString GetEnvVar(const QString &name);
QString ExpandPercentVar(const QString &path);
QString NormalizePath(const QString &path);

// Milliseconds of a monotonic clock as an unsigned 32-bit count, and the
// elapsed time between two such counts across a wrap-around.
quint32 TickCountMs();
constexpr quint32 TickDiff(quint32 oldCount, quint32 newCount)
{
    return newCount - oldCount;
}

// Starts a command line detached; 259 (still running) once started, -1 when it
// cannot be started.
constexpr int STILL_ACTIVE = 259;
int RunProcess(const QString &commandLine);

// Deletes a file, trying up to tries times 250 ms apart; stops at once when the
// file or its folder does not exist.
void DeleteFileRetry(const QString &fileName, int tries);

// "Elevated" means running as root here.
bool IsElevated();
