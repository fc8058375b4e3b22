/*
 * Reads and writes protected settings files. Loading unpacks a whole file through TPackager.
 * Saving packs the stream, skips the write when the file already holds the same bytes with only
 * owner/user read and write permissions, and otherwise goes through WriteFileAtomic. Every failure
 * is raised through Fail as an EInOutError whose message names the action, the file and Qt's error
 * text.
 */
#include "settings/FileProtect.h"

#include "settings/Packager.h"

#include <QFile>
#include <QSaveFile>
#include <atomic>

namespace {
// Atomic so that setting the hook and reading it in WriteFileAtomic from different threads do not
// race.
std::atomic<void (*)()> g_beforeCommitHook{nullptr};

[[noreturn]] void Fail(const QString &what, const QString &fileName, const QString &reason)
{
    throw EInOutError(QStringLiteral("%1 %2: %3").arg(what, fileName, reason).toStdString());
}
} // namespace

namespace FileProtectTesting {
void SetBeforeCommitHook(void (*hook)())
{
    g_beforeCommitHook = hook;
}
} // namespace FileProtectTesting

bool TFileProtect::LoadToStream(const QString &fileName, QByteArray &stream)
{
    QFile file(fileName);
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly)) Fail(QStringLiteral("Cannot open"), fileName, file.errorString());
    const QByteArray envelope = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Fail(QStringLiteral("Cannot read"), fileName, file.errorString());
    // Appends to what stream already holds. Unpack returns empty for a wrongly framed envelope, so
    // such a file appends nothing and still returns true.
    stream += TPackager::Unpack(envelope);
    return true;
}

QByteArray TFileProtect::LoadToString(const QString &fileName)
{
    QByteArray text;
    // A missing file and a wrongly framed one both give an empty result here; exceptions from
    // LoadToStream propagate.
    LoadToStream(fileName, text);
    return text;
}

void TFileProtect::SaveFromStream(const QString &fileName, const QByteArray &stream)
{
    if (stream.isEmpty()) return;
    const QByteArray envelope = TPackager::Pack(stream, true, -1, true);
    // Packing is deterministic: an unchanged file need not be written (and
    // synced to disk) again, which is most of the periodic saves.
    QFile current(fileName);
    // The size check comes first, so a differing file is usually rejected without being read. A
    // missing file fails to open. Any permission bit beyond owner/user read and write forces a
    // rewrite, which brings the mode back to 0600.
    if (current.size() == envelope.size() && current.open(QIODevice::ReadOnly) &&
        current.readAll() == envelope &&
        (current.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                   QFileDevice::WriteUser)) == 0)
        return;
    WriteFileAtomic(fileName, envelope);
}

void TFileProtect::WriteFileAtomic(const QString &fileName, const QByteArray &data)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) Fail(QStringLiteral("Cannot create"), fileName, file.errorString());
    // Settings files hold proxy and browser passwords.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        // The error text is read before cancelWriting so the message describes the failed write.
        // Cancelling discards the temporary file and leaves the old file as it was.
        file.cancelWriting();
        Fail(QStringLiteral("Cannot write"), fileName, reason);
    }
    if (auto hook = g_beforeCommitHook.load()) hook();
    // Only a successful commit replaces the target; a failing one leaves the previous content in
    // place.
    if (!file.commit()) Fail(QStringLiteral("Cannot write"), fileName, file.errorString());
}
