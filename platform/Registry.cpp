/*
 * Keeps registry-style keys and named string or integer values in one JSON file per root under the
 * user's config folder. One Store per root caches the parsed file and reloads it when the file's
 * stamp changes. It rewrites the whole file atomically after each change, or once when the
 * outermost batch ends. Key and value names match case-insensitively but keep their written case.
 * A damaged file is parsed as far as it goes, moved aside as .bad and reported once, and what was
 * recovered is written back.
 */
#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <sys/stat.h>

namespace {

// One named value; type says whether text or number holds it, and the other field stays at its
// default.
struct Value
{
    QString name;
    RegistryDataType type = RegistryDataType::None;
    QString text;
    qint32 number = 0;
};

// name keeps the key's written case; maps holding a Key index it by the lower-cased form.
struct Key
{
    QString name;
    QMap<QString, Value> values; // by lower-cased name: names are case-insensitive
};

// A test hook run after the new file is written but before it replaces the old one; null unless
// SetBeforeCommitHook sets it.
void (*g_beforeCommit)() = nullptr;

// "/A/B/" and "A\B" both become "A\B"; case is kept, and lookups lower-case it separately.
QString NormKey(const QString &key)
{
    QString k = key;
    k.replace('/', '\\');
    while (k.startsWith('\\'))
        k.remove(0, 1);
    while (k.endsWith('\\'))
        k.chop(1);
    return k;
}

// Guards the reporter and the pending list together, so no report can slip between replaying the
// queue and installing the reporter.
std::mutex g_reportMutex;
std::function<void(const QString &)> g_reporter;
QStringList g_pendingReports;

void ReportDamage(const QString &line)
{
    std::lock_guard lock(g_reportMutex);
    if (g_reporter) {
        // The reporter runs with the lock held, so it must not lead back into ReportDamage or
        // SetDamageReporter.
        g_reporter(line);
    } else {
        // Found before the program could say where its log is.
        qWarning("%s", qPrintable(line));
        g_pendingReports << line;
    }
}

// A value as the store keeps it; nothing for a malformed one.
std::optional<Value> ParseValue(const QString &name, const QJsonObject &o)
{
    Value v;
    v.name = name;
    const QJsonValue value = o.value(QStringLiteral("value"));
    const QString type = o.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("string") && value.isString()) {
        v.type = RegistryDataType::String;
        v.text = value.toString();
        return v;
    }
    // JSON numbers arrive as doubles: 3.5 and 3000000000 are rejected rather than truncated or
    // wrapped, while -5.0 becomes -5.
    if (type == QLatin1String("integer") && value.isDouble()) {
        const double d = value.toDouble();
        if (d != std::floor(d) || d < std::numeric_limits<qint32>::min() ||
            d > std::numeric_limits<qint32>::max())
            return std::nullopt;
        v.type = RegistryDataType::Integer;
        v.number = qint32(d);
        return v;
    }
    // An unknown type or a value of the wrong JSON kind, such as type "integer" with "7" as a
    // string, is malformed.
    return std::nullopt;
}

// values counts the recovered values over all keys, for the damage report; keys are indexed by
// lower-cased name.
struct ParsedStore
{
    QMap<QString, Key> keys;
    int values = 0;
    QString damage; // empty for an intact store
};

// Creates the key on first use; a value whose lower-cased name is already present is replaced,
// because QMap::insert overwrites.
void AddValue(ParsedStore &store, const QString &keyName, const Value &v)
{
    const QString k = NormKey(keyName);
    auto it = store.keys.find(k.toLower());
    if (it == store.keys.end()) it = store.keys.insert(k.toLower(), Key{k, {}});
    it->values.insert(v.name.toLower(), v);
    ++store.values;
}

// Wrapping the literal in brackets lets QJsonDocument, which needs an array or object at the top,
// decode a bare string literal with its escapes; anything else gives nullopt.
std::optional<QString> DecodeJsonString(const QString &literal)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + literal.toUtf8() + "]");
    if (!doc.isArray() || !doc.array().at(0).isString()) return std::nullopt;
    return doc.array().at(0).toString();
}

// A store that no longer parses as JSON is read line by line in the layout
// Save() writes (keys indented by 4, values by 8, their fields by 12); a value
// counts only when all its lines are intact and its key's header was read.
void SalvageLines(const QByteArray &text, ParsedStore &store)
{
    // Matches a key header (4 spaces) or a value header (8 spaces): a quoted name, a colon and a
    // brace ending the line. Group 1 is the indent and group 2 the still-escaped name.
    static const QRegularExpression header(
        QString::fromLatin1(R"re(^( {4}| {8})("(?:[^"\\]|\\.)*") *: *\{$)re"));
    // Matches a type or value line at 12 spaces holding a string or whole-number literal, with an
    // optional trailing comma.
    static const QRegularExpression field(
        QString::fromLatin1(R"re(^ {12}"(type|value)" *: *("(?:[^"\\]|\\.)*"|-?[0-9]+),?$)re"));
    // key is set while the current key's header is trusted, valueName while a value is being read,
    // and fields collects that value's type and value.
    std::optional<QString> key;
    std::optional<QString> valueName;
    QJsonObject fields;
    for (QString line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (const auto m = header.match(line); m.hasMatch()) {
            const std::optional<QString> name = DecodeJsonString(m.captured(2));
            // A key header whose name does not decode leaves key empty, so its values are dropped
            // rather than given to an earlier key.
            if (m.captured(1).size() == 4) {
                key = name;
                if (key) store.keys.insert(NormKey(*key).toLower(), Key{NormKey(*key), {}});
                valueName.reset();
            } else {
                // A value header counts only under a known key.
                valueName = key ? name : std::nullopt;
            }
            fields = {};
            continue;
        }
        if (const auto m = field.match(line); m.hasMatch() && valueName) {
            const QJsonDocument doc = QJsonDocument::fromJson("[" + m.captured(2).toUtf8() + "]");
            if (doc.isArray()) fields.insert(m.captured(1), doc.array().at(0));
            continue;
        }
        // At a value's closing brace the value is kept only if its collected fields parse as a
        // whole value.
        if (line == QLatin1String("        }") || line == QLatin1String("        },")) {
            if (valueName)
                if (const auto v = ParseValue(*valueName, fields)) AddValue(store, *key, *v);
        } else if (line == QLatin1String("    }") || line == QLatin1String("    },")) {
            key.reset();
        } else if (line != QLatin1String("{") && line != QLatin1String("}") &&
                   !line.startsWith(QLatin1String("        "))) {
            // An unreadable line outside a value may have been a key's header:
            // the values that follow could belong to any key.
            key.reset();
        }
        // Any line other than a header or field ends the current value, so a value broken by a
        // stray line is dropped.
        valueName.reset();
        fields = {};
    }
}

// Intact JSON with some bad entries still yields every good value and counts the rest; text that
// is not valid JSON falls back to line salvage.
ParsedStore ParseStore(const QByteArray &text)
{
    ParsedStore store;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        store.damage = QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset);
        SalvageLines(text, store);
        return store;
    }
    // Valid JSON of another shape, such as an array, yields no keys at all.
    if (!doc.isObject()) {
        store.damage = QStringLiteral("not a JSON object");
        return store;
    }
    int lost = 0;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // A key whose body is not an object counts as one lost entry, and its name is not kept.
        if (!it.value().isObject()) {
            ++lost;
            continue;
        }
        const QString k = NormKey(it.key());
        // A key is kept even when it has no values or all of them are lost.
        store.keys.insert(k.toLower(), Key{k, {}});
        const QJsonObject values = it.value().toObject();
        for (auto v = values.begin(); v != values.end(); ++v) {
            const std::optional<Value> value = ParseValue(v.key(), v.value().toObject());
            if (value)
                AddValue(store, k, *value);
            else
                ++lost;
        }
    }
    // For example, 1 gives "1 unreadable entry" and 3 gives "3 unreadable entries".
    if (lost) store.damage = QStringLiteral("%1 unreadable entr%2").arg(lost).arg(lost == 1 ? "y" : "ies");
    return store;
}

// One per root for the whole process; reloaded when another process has
// replaced the file since it was last read.
class Store
{
public:
    explicit Store(RegistryRoot root) : m_root(root) {}

    // Callers hold this around every use of Keys, SaveOrDefer, Save and batches; the Store methods
    // themselves lock nothing.
    std::mutex mutex;

    // Reloads first if the file has changed, so callers see other processes' saves; use the
    // reference only while the mutex is held.
    QMap<QString, Key> &Keys()
    {
        Refresh();
        return m_keys;
    }

    // Inside a batch the save waits for the batch's end.
    bool SaveOrDefer()
    {
        // Reports success at once; the write happens when the outermost batch of this root
        // commits.
        if (batches > 0) {
            dirty = true;
            return true;
        }
        return Save();
    }

    // The number of open TBatch objects for this root; dirty marks changes made while it is above
    // zero.
    int batches = 0;
    bool dirty = false;

    bool Save()
    {
        const QString file = TRegistry::StoreFile(m_root);
        const QString dir = QFileInfo(file).path();
        // A failed save drops the cache so memory never claims what the disk lacks.
        m_loaded = false;
        if (!QDir().mkpath(dir)) return false;
        // Both the folder and, below, the file are limited to their owner.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QJsonObject root;
        // Names are written in their kept case; the lower-cased map keys serve only as lookup
        // indices.
        for (const Key &k : std::as_const(m_keys)) {
            QJsonObject values;
            for (const Value &v : k.values) {
                QJsonObject o;
                if (v.type == RegistryDataType::String) {
                    o["type"] = "string";
                    o["value"] = v.text;
                } else {
                    o["type"] = "integer";
                    o["value"] = v.number;
                }
                values[v.name] = o;
            }
            root[k.name] = values;
        }
        // QSaveFile writes to a temporary file and replaces the store only on commit, so a failed
        // save leaves the old file whole.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
        if (g_beforeCommit) g_beforeCommit();
        if (!out.commit()) return false;
        // Recording the stamp of this process's own write keeps the next Refresh from reloading
        // what is already in memory.
        m_stamp = Stamp(file);
        m_loaded = true;
        return true;
    }

private:
    // The file's identity as last read or written: modification time to the nanosecond, size and
    // inode, so a replacement by rename is noticed even with the same time and size.
    struct FileStamp
    {
        bool exists = false;
        qint64 sec = 0, nsec = 0, size = 0;
        quint64 inode = 0;
        bool operator==(const FileStamp &) const = default;
    };

    static FileStamp Stamp(const QString &file)
    {
        struct stat st;
        // A missing file gives exists false with all zeros, equal to any other missing-file stamp.
        if (::stat(QFile::encodeName(file).constData(), &st) != 0) return {};
        return {true, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, st.st_ino};
    }

    // Reloads when nothing is loaded or the file's stamp differs from the recorded one, unless a
    // batch holds unsaved writes.
    void Refresh()
    {
        const QString file = TRegistry::StoreFile(m_root);
        const FileStamp now = Stamp(file);
        // Unsaved writes of a batch are never dropped for a reload.
        if (m_loaded && (now == m_stamp || dirty)) return;
        m_loaded = true;
        // The stamp is taken before reading, so a file changed mid-read differs next time and is
        // read again.
        m_stamp = now;
        m_keys.clear();
        QFile in(file);
        // A missing or unreadable file leaves the store empty, yet counted as loaded.
        if (!in.open(QIODevice::ReadOnly)) return;
        const QByteArray text = in.readAll();
        in.close();
        ParsedStore parsed = ParseStore(text);
        m_keys = std::move(parsed.keys);
        // A damaged store is handled once: a save that fails below leaves the
        // same file to be read again, quietly.
        if (parsed.damage.isEmpty() || now == m_damaged) return;
        m_damaged = now;
        // Kept whole for a later look, as the settings files are; what could
        // be read is written back so that nothing else is lost.
        const QString bad = file + QStringLiteral(".bad");
        QFile::remove(bad);
        // The file is moved aside only if it is still the one just read; if another process has
        // replaced it, it is left alone.
        const bool kept = Stamp(file) == now && QFile::rename(file, bad);
        const QString where =
            kept ? QStringLiteral("kept as %1").arg(bad) : QStringLiteral("could not be kept");
        ReportDamage(QStringLiteral("[TRegistry] %1 is damaged (%2); %3, %4 value(s) recovered, the rest "
                                    "take their defaults")
                         .arg(file, parsed.damage, where)
                         .arg(parsed.values));
        // The save writes the recovered keys to a fresh file; when the move failed, the damaged
        // file stays and is not overwritten.
        if (kept) Save();
    }

    RegistryRoot m_root;
    bool m_loaded = false;
    FileStamp m_stamp;
    FileStamp m_damaged;
    QMap<QString, Key> m_keys;
};

// Function-local statics give one store per root for the whole process, built on first use; any
// root other than CurrentUser maps to the machine store.
Store &StoreFor(RegistryRoot root)
{
    static Store user(RegistryRoot::CurrentUser);
    static Store machine(RegistryRoot::LocalMachine);
    return root == RegistryRoot::CurrentUser ? user : machine;
}

} // namespace

// Replays the lines queued so far, in order, then clears the queue; an empty reporter only
// uninstalls, and the queue keeps its lines.
void TRegistry::SetDamageReporter(std::function<void(const QString &line)> reporter)
{
    std::lock_guard lock(g_reportMutex);
    g_reporter = std::move(reporter);
    if (!g_reporter) return;
    for (const QString &line : std::as_const(g_pendingReports))
        g_reporter(line);
    g_pendingReports.clear();
}

void RegistryTesting::SetBeforeCommitHook(void (*hook)())
{
    g_beforeCommit = hook;
}

TRegistry::TRegistry(RegistryRoot root) : m_root(root) {}

// While any batch of this root is open, its writes only mark the store dirty.
TRegistry::TBatch::TBatch(RegistryRoot root) : m_root(root)
{
    Store &s = StoreFor(m_root);
    std::lock_guard lock(s.mutex);
    ++s.batches;
}

// Committing on destruction means a scope's batch saves even when the scope is left early.
TRegistry::TBatch::~TBatch()
{
    Commit();
}

// Only the first call, explicit or from the destructor, closes the batch. The save happens when
// the last open batch of the root closes with changes pending. The result is true when nothing was
// to be saved.
bool TRegistry::TBatch::Commit()
{
    if (!m_open) return true;
    m_open = false;
    Store &s = StoreFor(m_root);
    std::lock_guard lock(s.mutex);
    if (--s.batches > 0 || !s.dirty) return true;
    s.dirty = false;
    return s.Save();
}

// An unset or relative XDG_CONFIG_HOME falls back to ~/.config, as the XDG base-directory rules
// require.
QString TRegistry::StoreFile(RegistryRoot root)
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + "/.config";
    return config + "/Brambleworth/" +
           (root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER.json" : "HKEY_LOCAL_MACHINE.json");
}

// Selects the key for later value calls only on success; a failed open keeps the previously
// selected key.
bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    const QString k = NormKey(key);
    if (k.isEmpty()) return false;
    Store &s = StoreFor(m_root);
    std::lock_guard lock(s.mutex);
    auto &keys = s.Keys();
    if (!keys.contains(k.toLower())) {
        if (!canCreate) return false;
        keys.insert(k.toLower(), Key{k, {}});
        // A created key is saved at once, or at batch end, so it persists even with no values.
        if (!s.SaveOrDefer()) return false;
    }
    m_key = k;
    return true;
}

// A key also exists when only deeper keys do: with just "A\B\C" stored, both "A\B" and "A" exist.
bool TRegistry::KeyExists(const QString &key) const
{
    const QString k = NormKey(key).toLower();
    Store &s = StoreFor(m_root);
    std::lock_guard lock(s.mutex);
    const auto &keys = s.Keys();
    if (keys.contains(k)) return true;
    for (auto it = keys.keyBegin(); it != keys.keyEnd(); ++it)
        if (it->startsWith(k + '\\')) return true;
    return false;
}

// Removes the key and every key under it; deleting "A" leaves "AB" because the prefix includes the
// separator. It returns false when nothing matched.
bool TRegistry::DeleteKey(const QString &key)
{
    const QString k = NormKey(key).toLower();
    Store &s = StoreFor(m_root);
    std::lock_guard lock(s.mutex);
    auto &keys = s.Keys();
    bool any = false;
    for (auto it = keys.begin(); it != keys.end();) {
        if (it.key() == k || it.key().startsWith(k + '\\')) {
            it = keys.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any && s.SaveOrDefer();
}

// Names come in their kept case, ordered by their lower-cased forms.
QStringList TRegistry::GetValueNames() const
{
    Store &s = StoreFor(m_root);
    std::lock_guard lock(s.mutex);
    QStringList names;
    const auto &keys = s.Keys();
    auto it = keys.find(m_key.toLower());
    if (it != keys.end())
        for (const Value &v : it->values)
            names << v.name;
    return names;
}

namespace {
// A copy of the named value of key, read under the store's lock.
std::optional<Value> ReadValue(RegistryRoot root, const QString &key, const QString &name)
{
    if (key.isEmpty()) return std::nullopt;
    Store &s = StoreFor(root);
    std::lock_guard lock(s.mutex);
    const auto &keys = s.Keys();
    auto it = keys.find(key.toLower());
    if (it == keys.end()) return std::nullopt;
    auto v = it->values.find(name.toLower());
    if (v == it->values.end()) return std::nullopt;
    // The value is returned as a copy, so the caller can use it after the lock is released.
    return *v;
}
} // namespace

RegistryDataType TRegistry::GetDataType(const QString &name) const
{
    const auto v = ReadValue(m_root, m_key, name);
    return v ? v->type : RegistryDataType::None;
}

bool TRegistry::ValueExists(const QString &name) const
{
    return GetDataType(name) != RegistryDataType::None;
}

std::optional<QString> TRegistry::ReadString(const QString &name) const
{
    const auto v = ReadValue(m_root, m_key, name);
    if (!v || v->type != RegistryDataType::String) return std::nullopt;
    return v->text;
}

std::optional<qint32> TRegistry::ReadInteger(const QString &name) const
{
    const auto v = ReadValue(m_root, m_key, name);
    if (!v || v->type != RegistryDataType::Integer) return std::nullopt;
    return v->number;
}

namespace {
// Recreates the selected key if it has vanished, for example after another process deleted it. A
// name already present in any letter case is replaced, and the new spelling is kept.
template <typename Fill>
bool WriteValue(RegistryRoot root, const QString &key, const QString &name, Fill fill)
{
    if (key.isEmpty()) return false;
    Store &s = StoreFor(root);
    std::lock_guard lock(s.mutex);
    auto &keys = s.Keys();
    auto it = keys.find(key.toLower());
    if (it == keys.end()) it = keys.insert(key.toLower(), Key{key, {}});
    Value v;
    v.name = name;
    fill(v);
    it->values.insert(name.toLower(), v);
    return s.SaveOrDefer();
}
} // namespace

bool TRegistry::WriteString(const QString &name, const QString &value)
{
    return WriteValue(m_root, m_key, name, [&](Value &v) {
        v.type = RegistryDataType::String;
        v.text = value;
    });
}

bool TRegistry::WriteInteger(const QString &name, qint32 value)
{
    return WriteValue(m_root, m_key, name, [&](Value &v) {
        v.type = RegistryDataType::Integer;
        v.number = value;
    });
}

bool TRegistry::DeleteValue(const QString &name)
{
    Store &s = StoreFor(m_root);
    std::lock_guard lock(s.mutex);
    auto &keys = s.Keys();
    auto it = keys.find(m_key.toLower());
    // Returns false when no key is selected, the key is gone or the value did not exist; nothing
    // is saved in those cases.
    if (m_key.isEmpty() || it == keys.end() || it->values.remove(name.toLower()) == 0) return false;
    return s.SaveOrDefer();
}
