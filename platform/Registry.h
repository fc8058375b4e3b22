#pragma once
// A small stand-in for the Windows registry: keys holding typed values (text
// and 32-bit integers kept apart), one JSON file per root under
// $XDG_CONFIG_HOME/Brambleworth/. Every write is saved atomically (outside a
// batch, see TBatch).
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

enum class RegistryRoot
{
    CurrentUser,
    LocalMachine
};

enum class RegistryDataType
{
    None,
    String,
    Integer
};

class TRegistry
{
public:
    explicit TRegistry(RegistryRoot root = RegistryRoot::CurrentUser);

    // Keys are written with backslashes, as "Software\\Brambleworth".
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key) { return OpenKey(key, false); }
    void CloseKey() { m_key.clear(); }
    QString CurrentPath() const { return m_key; }
    bool KeyExists(const QString &key) const;
    bool DeleteKey(const QString &key);
    QStringList GetValueNames() const;

    bool ValueExists(const QString &name) const;
    RegistryDataType GetDataType(const QString &name) const;
    // Empty when the value is missing or holds the other type.
    std::optional<QString> ReadString(const QString &name) const;
    std::optional<qint32> ReadInteger(const QString &name) const;
    // False when the store could not be saved; the old file stays whole.
    bool WriteString(const QString &name, const QString &value);
    bool WriteInteger(const QString &name, qint32 value);
    bool DeleteValue(const QString &name);

    // The file that holds a root.
    static QString StoreFile(RegistryRoot root);

    // While one is alive, writes to its root are kept in memory and saved once, when
    // the last one ends (the exit writes dozens of values; each save flushes the
    // file to disk). Writes meanwhile report success; a failed final save is what
    // Commit returns.
    class TBatch
    {
    public:
        explicit TBatch(RegistryRoot root = RegistryRoot::CurrentUser);
        ~TBatch();
        TBatch(const TBatch &) = delete;
        TBatch &operator=(const TBatch &) = delete;
        // Ends the batch early; false when its save failed.
        bool Commit();

    private:
        RegistryRoot m_root;
        bool m_open = true;
    };

    // A damaged store file is moved aside as "<file>.bad", what could still be
    // read is kept and written back, and one line goes to the reporter (the
    // program's error log). Lines found before a reporter is set are handed
    // to it when it is set. The reporter must not use the registry.
    static void SetDamageReporter(std::function<void(const QString &line)> reporter);

private:
    RegistryRoot m_root;
    QString m_key;
};

namespace RegistryTesting {
// Called between writing the new file and replacing the old one; tests use it
// to simulate a crash in the middle of a save.
void SetBeforeCommitHook(void (*hook)());
} // namespace RegistryTesting
