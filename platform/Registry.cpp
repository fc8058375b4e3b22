#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>
#include <mutex>
#include <sys/stat.h>

namespace {

struct Value
{
    QString name;
    RegistryDataType type = RegistryDataType::None;
    QString text;
    qint32 number = 0;
};

struct Key
{
    QString name;
    QMap<QString, Value> values; // by lower-cased name: names are case-insensitive
};

void (*g_beforeCommit)() = nullptr;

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

// One per root for the whole process; reloaded when another process has
// replaced the file since it was last read.
class Store
{
public:
    explicit Store(RegistryRoot root) : m_root(root) {}

    std::mutex mutex;

    QMap<QString, Key> &Keys()
    {
        Refresh();
        return m_keys;
    }

    bool Save()
    {
        const QString file = TRegistry::StoreFile(m_root);
        const QString dir = QFileInfo(file).path();
        // A failed save drops the cache so memory never claims what the disk lacks.
        m_loaded = false;
        if (!QDir().mkpath(dir)) return false;
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QJsonObject root;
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
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        out.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
        if (g_beforeCommit) g_beforeCommit();
        if (!out.commit()) return false;
        m_stamp = Stamp(file);
        m_loaded = true;
        return true;
    }

private:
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
        if (::stat(QFile::encodeName(file).constData(), &st) != 0) return {};
        return {true, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, st.st_ino};
    }

    void Refresh()
    {
        const QString file = TRegistry::StoreFile(m_root);
        const FileStamp now = Stamp(file);
        if (m_loaded && now == m_stamp) return;
        m_loaded = true;
        m_stamp = now;
        m_keys.clear();
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return;
        // A damaged store reads as empty rather than stopping the program;
        // it is only replaced at the next write.
        const QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
        for (auto it = root.begin(); it != root.end(); ++it) {
            Key key;
            key.name = NormKey(it.key());
            const QJsonObject values = it.value().toObject();
            for (auto v = values.begin(); v != values.end(); ++v) {
                const QJsonObject o = v.value().toObject();
                Value val;
                val.name = v.key();
                if (o["type"] == "string") {
                    val.type = RegistryDataType::String;
                    val.text = o["value"].toString();
                } else if (o["type"] == "integer") {
                    val.type = RegistryDataType::Integer;
                    val.number = qint32(o["value"].toInteger());
                } else {
                    continue;
                }
                key.values.insert(val.name.toLower(), val);
            }
            m_keys.insert(key.name.toLower(), key);
        }
    }

    RegistryRoot m_root;
    bool m_loaded = false;
    FileStamp m_stamp;
    QMap<QString, Key> m_keys;
};

Store &StoreFor(RegistryRoot root)
{
    static Store user(RegistryRoot::CurrentUser);
    static Store machine(RegistryRoot::LocalMachine);
    return root == RegistryRoot::CurrentUser ? user : machine;
}

} // namespace

void RegistryTesting::SetBeforeCommitHook(void (*hook)())
{
    g_beforeCommit = hook;
}

TRegistry::TRegistry(RegistryRoot root) : m_root(root) {}

QString TRegistry::StoreFile(RegistryRoot root)
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + "/.config";
    return config + "/Brambleworth/" +
           (root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER.json" : "HKEY_LOCAL_MACHINE.json");
}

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
        if (!s.Save()) return false;
    }
    m_key = k;
    return true;
}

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
    return any && s.Save();
}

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
    return s.Save();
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
    if (m_key.isEmpty() || it == keys.end() || it->values.remove(name.toLower()) == 0) return false;
    return s.Save();
}
