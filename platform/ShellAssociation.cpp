/*
 * Sets up per-user file-type and URL-protocol associations in three places and reads them back: a
 * desktop entry file, lines in mimeapps.list, and class records in the per-user registry store.
 * TBWAssociate turns registry-style calls into these writes. RegisterExtension writes the desktop
 * entry and its icon, then the Default Applications line, then the class records.
 * WriteClassesValue mirrors an OpenWithProgIds value into Added Associations, but only for a class
 * that already has the DesktopEntry value, which RegisterExtension writes. So for a given progId
 * that call must come after RegisterExtension. Every file is written through QSaveFile, and
 * mimeapps.list is edited line by line so that its other lines stay as they were.
 */
#include "ShellAssociation.h"

#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// The first two are mimeapps.list section names. DesktopEntryValue is the class record's value
// holding the desktop entry id, which IsFileAssociated and WriteClassesValue read back.
const char DefaultApplications[] = "Default Applications";
const char AddedAssociations[] = "Added Associations";
const char DesktopEntryValue[] = "DesktopEntry";

// Values other than Exec: the string escapes of the desktop entry format.
QString EscapeValue(const QString &text)
{
    // Example: a backslash becomes two backslashes, and a newline becomes backslash followed by n,
    // so the value always stays on its one line.
    QString out;
    for (const QChar c : text) {
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

bool HasLineBreak(const QString &text)
{
    return text.contains('\n') || text.contains('\r');
}

// A missing or unreadable file gives an empty list, so callers treat it like an empty file. One
// trailing newline is dropped, so "a\nb\n" gives ["a","b"] with no empty last item.
QStringList ReadLines(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith('\n')) text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// The parent folder is created first. QSaveFile writes a temporary file and replaces the target
// only in commit, so any failure leaves the old file whole. The text always ends with a newline.
bool WriteLines(const QString &fileName, const QStringList &lines)
{
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) return false;
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write((lines.join('\n') + '\n').toUtf8());
    return out.commit();
}

// Surrounding whitespace is ignored, so "  [Added Associations]" still counts as a header.
bool IsSectionHeader(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith('[') && t.endsWith(']');
}

// A line without '=' gives an empty key, so headers, comments and blank lines match no non-empty
// MIME type.
QString KeyOf(const QString &line)
{
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

// The semicolon list of a desktop entry or mimeapps.list value.
QStringList ListOf(const QString &value)
{
    // Items are trimmed and blank ones dropped: "a.desktop; ;b.desktop;" gives
    // ["a.desktop","b.desktop"].
    QStringList items;
    for (const QString &item : value.split(';', Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty()) items << item.trimmed();
    return items;
}

// The desktop finds an entry's icon by name in the icon themes: the program's
// scalable picture (":/icons/<name>.svg") goes under hicolor, the theme every
// desktop searches. False only when a picture exists and could not be written.
bool InstallEntryIcon(const QString &icon)
{
    // An empty icon name, or no such picture among the resources, returns true and writes nothing.
    // An installed copy with identical bytes is left alone, so it is not rewritten on every
    // registration. The write must report the full byte count before commit replaces the file.
    QFile picture(QStringLiteral(":/icons/") + icon + QStringLiteral(".svg"));
    if (icon.isEmpty() || !picture.open(QIODevice::ReadOnly)) return true;
    const QByteArray data = picture.readAll();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/icons/hicolor/scalable/apps");
    const QString target = folder + '/' + icon + QStringLiteral(".svg");
    QFile current(target);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == data) return true;
    if (!QDir().mkpath(folder)) return false;
    QSaveFile out(target);
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
}

// Adds mime to the entry's MimeType list and rewrites the entry; the other
// MIME types the entry already handles stay.
bool WriteDesktopEntry(const QString &entryId, const QString &appName, const QString &comment,
                       const QString &command, const QString &icon, const QString &mime)
{
    // The old entry supplies only MimeType and Comment; where a key repeats, its last line wins.
    // All its other lines are dropped, because the file is rebuilt from scratch. Example: an old
    // entry with "MimeType=application/x-bittorrent;" gets x-scheme-handler/magnet and becomes
    // "MimeType=application/x-bittorrent;x-scheme-handler/magnet;".
    const QString file = ShellAssociation::DesktopEntryFile(entryId);
    QStringList mimes;
    QString oldComment;
    for (const QString &line : ReadLines(file)) {
        if (KeyOf(line) == QLatin1String("MimeType")) mimes = ListOf(line.mid(line.indexOf('=') + 1));
        if (KeyOf(line) == QLatin1String("Comment")) oldComment = line.mid(line.indexOf('=') + 1);
    }
    if (!mimes.contains(mime)) mimes << mime;
    QStringList lines{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
                      QStringLiteral("Name=") + EscapeValue(appName)};
    // The old comment is already escaped as it stood in the file, so it is copied unchanged rather
    // than escaped a second time.
    if (!comment.isEmpty())
        lines << QStringLiteral("Comment=") + EscapeValue(comment);
    else if (!oldComment.isEmpty())
        lines << QStringLiteral("Comment=") + oldComment;
    // Exec is written as given, not through EscapeValue; RegisterExtension refuses commands that
    // contain a line break.
    lines << QStringLiteral("Exec=") + command;
    if (!icon.isEmpty()) lines << QStringLiteral("Icon=") + EscapeValue(icon);
    lines << QStringLiteral("Terminal=false") << QStringLiteral("Categories=Network;FileTransfer;P2P;")
          << QStringLiteral("MimeType=") + mimes.join(';') + ';';
    // The icon goes in before the entry, so an icon failure leaves the old entry file untouched.
    if (!InstallEntryIcon(icon)) return false;
    return WriteLines(file, lines);
}

// Each call opens its own TRegistry, creates the key if needed and writes one text value. It gives
// false if either step fails.
bool WriteStoreValue(RegistryRoot root, const QString &key, const QString &name, const QString &value)
{
    TRegistry reg(root);
    return reg.OpenKey(key, true) && reg.WriteString(name, value);
}
} // namespace

// ---------------------------------------------------------------------------

namespace ShellAssociation {

QString ClassesKey(const QString &name)
{
    return QStringLiteral("Software\\Classes\\") + name;
}

// The match ignores case, so ".TORRENT" and "Magnet" both match. Any other key gives an empty
// text, and callers treat that as a refusal.
QString MimeTypeForKey(const QString &key)
{
    if (key.compare(QLatin1String(".torrent"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("application/x-bittorrent");
    if (key.compare(QLatin1String("magnet"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("x-scheme-handler/magnet");
    return {};
}

// Both paths come from Qt's writable standard locations; nothing is created here.
QString DesktopEntryFile(const QString &entryId)
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + '/' + entryId;
}

QString MimeAppsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/mimeapps.list");
}

// Every header switches inSection on or off, so a second section with the same header is searched
// as well. The first matching key wins. The result is nullopt when the file, section or key is
// missing, and an empty text for a bare "mime=".
std::optional<QString> MimeAppsValue(const QString &section, const QString &mime)
{
    const QString header = '[' + section + ']';
    bool inSection = false;
    for (const QString &line : ReadLines(MimeAppsFile())) {
        if (IsSectionHeader(line)) {
            inSection = line.trimmed() == header;
            continue;
        }
        if (inSection && KeyOf(line) == mime) return line.mid(line.indexOf('=') + 1).trimmed();
    }
    return std::nullopt;
}

// Example: with ["[Default Applications]","a=x;","","[Added Associations]"], setting b inserts
// "b=..." at index 2, after the last non-blank line of the section and before its blank separator.
// lastInSection starts at the header, so an empty section gets the entry directly below it.
bool SetMimeAppsValue(const QString &section, const QString &mime, const QString &value)
{
    const QString header = '[' + section + ']';
    QStringList lines = ReadLines(MimeAppsFile());
    const QString entry = mime + '=' + value;
    qsizetype sectionAt = -1, lastInSection = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (IsSectionHeader(lines[i])) {
            // The next header ends the search, so only the first section with this header is
            // edited.
            if (sectionAt >= 0) break;
            if (lines[i].trimmed() == header) sectionAt = lastInSection = i;
            continue;
        }
        if (sectionAt < 0) continue;
        // An existing line for the MIME type is replaced where it stands, and the file is saved at
        // once.
        if (KeyOf(lines[i]) == mime) {
            lines[i] = entry;
            return WriteLines(MimeAppsFile(), lines);
        }
        if (!lines[i].trimmed().isEmpty()) lastInSection = i;
    }
    if (sectionAt >= 0) {
        lines.insert(lastInSection + 1, entry);
    } else {
        // A blank separator goes in only when the file ends with a non-blank line.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
        lines << header << entry;
    }
    return WriteLines(MimeAppsFile(), lines);
}

// Example: the list "b.desktop;a.desktop;" with a.desktop added becomes "a.desktop;b.desktop;". A
// missing value gives just "a.desktop;".
bool AddMimeAppsEntry(const QString &section, const QString &mime, const QString &entryId)
{
    QStringList ids = ListOf(MimeAppsValue(section, mime).value_or(QString()));
    ids.removeAll(entryId);
    ids.prepend(entryId);
    return SetMimeAppsValue(section, mime, ids.join(';') + ';');
}

// The checks run in order, and the first failure gives false. The extension key's default value
// (empty name) must equal progId exactly; a missing value compares as unequal.
bool IsFileAssociated(const QString &ext, const QString &progId)
{
    const QString mime = MimeTypeForKey(ext);
    if (mime.isEmpty() || progId.isEmpty()) return false;
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(ClassesKey(ext)) || reg.ReadString(QString()) != progId) return false;
    if (!reg.OpenKeyReadOnly(ClassesKey(progId))) return false;
    const QString entryId = reg.ReadString(QLatin1String(DesktopEntryValue)).value_or(QString());
    if (entryId.isEmpty() || !QFileInfo::exists(DesktopEntryFile(entryId))) return false;
    // Only the first id in Default Applications counts; being listed later is not enough.
    const QStringList defaults = ListOf(MimeAppsValue(QLatin1String(DefaultApplications), mime).value_or(""));
    return !defaults.isEmpty() && defaults.first() == entryId;
}

// Items are separated by commas. A quoted item may contain commas and writes a literal quote as
// two quotes. An unquoted item runs to the next comma and is trimmed as a whole. Example:
// "\"a.zip=lib, x\",b.zip=data" gives ("a.zip","lib, x") and ("b.zip","data"). Blank text gives an
// empty list, not nullopt, and one trailing comma is accepted.
std::optional<QList<std::pair<QString, QString>>> ParsePackagePairs(const QString &pairs)
{
    QList<std::pair<QString, QString>> out;
    qsizetype i = 0;
    const qsizetype n = pairs.size();
    while (i < n) {
        while (i < n && pairs[i].isSpace())
            ++i;
        if (i == n) break;
        QString item;
        if (pairs[i] == '"') {
            for (++i;; ++i) {
                // A quote that is never closed makes the whole text malformed.
                if (i >= n) return std::nullopt;
                if (pairs[i] == '"') {
                    if (i + 1 < n && pairs[i + 1] == '"') {
                        item += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += pairs[i];
            }
        } else {
            while (i < n && pairs[i] != ',')
                item += pairs[i++];
            item = item.trimmed();
        }
        while (i < n && pairs[i].isSpace())
            ++i;
        // Only whitespace may follow a closing quote before the comma, so "\"a=b\"x" is rejected.
        if (i < n && pairs[i] != ',') return std::nullopt;
        // This steps past the comma, or past the end of the text, which ends the loop.
        ++i;
        const qsizetype eq = item.indexOf('=');
        // eq <= 0 rejects an item with no '=' or with nothing before it, and eq == size-1 rejects
        // an empty destination.
        if (eq <= 0 || eq == item.size() - 1) return std::nullopt;
        out.append({item.left(eq), item.mid(eq + 1)});
    }
    return out;
}

} // namespace ShellAssociation

// ---------------------------------------------------------------------------

TBWAssociate::TBWAssociate(const QString &entryId, const QString &appName, Extractor extractor)
    : m_entryId(entryId), m_appName(appName), m_extractor(std::move(extractor))
{
}

// iconIndex is ignored. Only the classes root, a key with a known MIME type, a non-empty progId
// and command, and the verb "open" are accepted. The writes run in a fixed order and stop at the
// first failure; earlier writes stay in place.
bool TBWAssociate::RegisterExtension(quint32 root, const QString &key, const QString &progId,
                                     const QString &description, const QString &verb, const QString &command,
                                     const QString &iconFile, qint32)
{
    using namespace ShellAssociation;
    const QString mime = MimeTypeForKey(key);
    // A line break would end the Exec line and start a line of its own.
    if (root != ClassesRoot || mime.isEmpty() || progId.isEmpty() || command.isEmpty() ||
        HasLineBreak(command) || verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        return false;
    // An extension's class description names the file type; a protocol's
    // ("URL:...") is no comment for the program.
    const QString comment = key.startsWith('.') ? description : QString();
    if (!WriteDesktopEntry(m_entryId, m_appName, comment, command, iconFile, mime)) return false;
    // The default becomes this entry alone, replacing any list that was there, unlike
    // AddMimeAppsEntry, which keeps the others.
    if (!SetMimeAppsValue(QLatin1String(DefaultApplications), mime, m_entryId + ';')) return false;
    // The extension key's default value names the class, which IsFileAssociated compares with
    // progId.
    if (!WriteStoreValue(RegistryRoot::CurrentUser, ClassesKey(key), QString(), progId)) return false;
    return WriteStoreValue(RegistryRoot::CurrentUser, ClassesKey(progId), QLatin1String(DesktopEntryValue),
                           m_entryId) &&
           WriteStoreValue(RegistryRoot::CurrentUser, ClassesKey(progId), QStringLiteral("Description"),
                           description);
}

bool TBWAssociate::RegisterDdeCommand(quint32 root, const QString &progId, const QString &verb,
                                      const QString &topic, const QString &application,
                                      const QString &command)
{
    // The open macro arrives through the single-instance channel; the record
    // only keeps what the command would be.
    if (root != ClassesRoot || progId.isEmpty() || verb.isEmpty()) return false;
    // The record goes under "Software\Classes\<progId>\shell\<verb>\ddeexec": the command as the
    // default value, plus Application and Topic.
    const QString key = ShellAssociation::ClassesKey(progId) + QStringLiteral("\\shell\\") + verb +
                        QStringLiteral("\\ddeexec");
    return WriteStoreValue(RegistryRoot::CurrentUser, key, QString(), command) &&
           WriteStoreValue(RegistryRoot::CurrentUser, key, QStringLiteral("Application"), application) &&
           WriteStoreValue(RegistryRoot::CurrentUser, key, QStringLiteral("Topic"), topic);
}

bool TBWAssociate::WriteClassesValue(quint32 root, const QString &key, const QString &name,
                                     const QString &value)
{
    using namespace ShellAssociation;
    // Every accepted call first writes the value into the per-user store; the mimeapps.list step
    // follows only for OpenWithProgIds keys.
    if (root != ClassesRoot || key.isEmpty()) return false;
    if (!WriteStoreValue(RegistryRoot::CurrentUser, ClassesKey(key), name, value)) return false;
    // ".ext\OpenWithProgIds": the class is one of the programs offered for
    // the type, which the desktop keeps among the added associations.
    const QString suffix = QStringLiteral("\\OpenWithProgIds");
    if (!key.endsWith(suffix, Qt::CaseInsensitive)) return true;
    // Example: ".torrent\OpenWithProgIds" is chopped to ".torrent", which gives
    // application/x-bittorrent.
    const QString mime = MimeTypeForKey(key.chopped(suffix.size()));
    if (mime.isEmpty()) return true;
    TRegistry reg;
    // Under OpenWithProgIds the value's name is a class, whose DesktopEntry value gives the entry
    // to offer. A class without one leaves the store write as the only effect, and the call
    // returns true.
    const QString entryId = reg.OpenKeyReadOnly(ClassesKey(name))
                                ? reg.ReadString(QLatin1String(DesktopEntryValue)).value_or(QString())
                                : QString();
    return entryId.isEmpty() || AddMimeAppsEntry(QLatin1String(AddedAssociations), mime, entryId);
}

bool TBWAssociate::WriteMachineValue(const QString &key, const QString &name, const QString &value)
{
    // Machine values go to the LocalMachine root's store file; an empty key is refused.
    return !key.isEmpty() && WriteStoreValue(RegistryRoot::LocalMachine, key, name, value);
}

// The whole text is parsed before anything is extracted. Extraction stops at the first failure,
// and archives already unpacked stay. Absolute destinations are used as given.
bool TBWAssociate::ExtractPackages(const QString &pairs, const QString &programFolder)
{
    const auto parsed = ShellAssociation::ParsePackagePairs(pairs);
    if (!m_extractor || !parsed || parsed->isEmpty()) return false;
    // The trailing slash keeps a sibling such as "/opt/app2" from passing as inside "/opt/app".
    // Example: a destination of "../x" cleans to "/opt/x", and "/opt/x/" does not start with
    // "/opt/app/", so the call answers false.
    const QString base = QDir::cleanPath(programFolder) + '/';
    for (const auto &[archive, destination] : *parsed) {
        const QString target =
            QDir::cleanPath(QDir::isAbsolutePath(destination) ? destination : base + destination);
        // A relative destination never leaves the program folder.
        if (!QDir::isAbsolutePath(destination) && !(target + '/').startsWith(base)) return false;
        if (!QDir().mkpath(target) || !m_extractor(archive, target)) return false;
    }
    return true;
}

// Tokens count up from 1 for each object; EndElevatedWork does not look at them.
qint32 TBWAssociate::BeginElevatedWork(quint32)
{
    // Nothing to elevate per user; the token only pairs the calls.
    return ++m_lastToken;
}

void TBWAssociate::EndElevatedWork(qint32) {}
