#pragma once
// The shell's links to a program, the freedesktop way: one desktop entry in
// $XDG_DATA_HOME/applications, the defaults in $XDG_CONFIG_HOME/mimeapps.list,
// and the class records the association test reads back in the registry store
// (per user, under "Software\Classes"). Everything here is per-user: no write
// needs administrator rights.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The helper object's interface: registry-style arguments in, a Boolean out
// (false: nothing more should be done).
class IBWAssociate
{
public:
    static constexpr quint32 ClassesRoot = 0x80000000u; // HKEY_CLASSES_ROOT

    virtual ~IBWAssociate() = default;
    // Key: a file extension (".torrent") or a URL protocol ("Magnet"); makes
    // the program's desktop entry handle its MIME type and the default for it.
    virtual bool RegisterExtension(quint32 root, const QString &key, const QString &progId,
                                   const QString &description, const QString &verb, const QString &command,
                                   const QString &iconFile, qint32 iconIndex) = 0;
    virtual bool RegisterDdeCommand(quint32 root, const QString &progId, const QString &verb,
                                    const QString &topic, const QString &application,
                                    const QString &command) = 0;
    // A null value writes an empty text.
    virtual bool WriteClassesValue(quint32 root, const QString &key, const QString &name,
                                   const QString &value) = 0;
    virtual bool WriteMachineValue(const QString &key, const QString &name, const QString &value) = 0;
    // pairs: comma-separated, double-quoted "archive=destination folder"
    // items; a relative destination lies below programFolder.
    virtual bool ExtractPackages(const QString &pairs, const QString &programFolder) = 0;
    virtual qint32 BeginElevatedWork(quint32 window) = 0;
    virtual void EndElevatedWork(qint32 token) = 0;
};

// The in-process helper. entryId names the desktop entry ("name.desktop"),
// appName is its Name. The extractor unpacks one archive into an existing
// folder; without one, ExtractPackages answers false.
class TBWAssociate : public IBWAssociate
{
public:
    using Extractor = std::function<bool(const QString &archive, const QString &destination)>;

    TBWAssociate(const QString &entryId, const QString &appName, Extractor extractor = {});

    bool RegisterExtension(quint32 root, const QString &key, const QString &progId,
                           const QString &description, const QString &verb, const QString &command,
                           const QString &iconFile, qint32 iconIndex) override;
    bool RegisterDdeCommand(quint32 root, const QString &progId, const QString &verb, const QString &topic,
                            const QString &application, const QString &command) override;
    bool WriteClassesValue(quint32 root, const QString &key, const QString &name,
                           const QString &value) override;
    bool WriteMachineValue(const QString &key, const QString &name, const QString &value) override;
    bool ExtractPackages(const QString &pairs, const QString &programFolder) override;
    qint32 BeginElevatedWork(quint32 window) override;
    void EndElevatedWork(qint32 token) override;

private:
    QString m_entryId;
    QString m_appName;
    Extractor m_extractor;
    qint32 m_lastToken = 0;
};

namespace ShellAssociation {
// The registry store's key of a class ("Software\Classes\<name>").
QString ClassesKey(const QString &name);
// The MIME type behind an extension or URL-protocol key; empty when unknown.
QString MimeTypeForKey(const QString &key);
QString DesktopEntryFile(const QString &entryId);
QString MimeAppsFile();

// The value of "mime=" in a mimeapps.list section (whole, as written).
std::optional<QString> MimeAppsValue(const QString &section, const QString &mime);
// Sets "mime=value" in the section, leaving every other line as it was;
// written atomically. False when the file could not be written.
bool SetMimeAppsValue(const QString &section, const QString &mime, const QString &value);
// Puts entryId first in the section's list for mime, keeping the others.
bool AddMimeAppsEntry(const QString &section, const QString &mime, const QString &entryId);

// The association test: the extension's class is progId (exact case), the
// class names a desktop entry that exists, and that entry is the default for
// the extension's MIME type.
bool IsFileAssociated(const QString &ext, const QString &progId);

// Parses the package pairs of ExtractPackages; empty on a malformed text.
std::optional<QList<std::pair<QString, QString>>> ParsePackagePairs(const QString &pairs);
} // namespace ShellAssociation
