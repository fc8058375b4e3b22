#pragma once
// The base of every settings object: `Tag` and the rows of its settings table
// (SettingsTable.h) are its stored settings, kept in "<user app data>/
// Brambleworth/settings/<ClassName>.bin". Each row is also a Q_PROPERTY of the
// same name and type, for code that binds by name. Create objects with
// CreateSettings<T>(), which loads the file after the whole constructor chain
// has set the defaults, and whose deleter saves the file before the object is
// destroyed.
#include "settings/ComponentStreamer.h"
#include "settings/SettingsTable.h"

#include <QDateTime>
#include <QFileDevice>
#include <QMutex>
#include <QObject>
#include <QString>
#include <memory>

class TPersistentSettingsObj : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)

public:
    explicit TPersistentSettingsObj(QObject *owner = nullptr);
    ~TPersistentSettingsObj() override = default;

    int Tag = 0;

    // The object's settings in stored order; empty in the base.
    virtual const TSettingsTable &Settings() const;
    // Tag, then the table's rows: what the settings file holds.
    TStoredProperties StoredProperties();
    TStoredProperties StoredProperties() const;

    // Loads the settings file; errors are logged and the object keeps its
    // defaults. A damaged file is kept beside the new one as "<name>.bad".
    virtual void AfterConstruction();
    // Saves the settings file; errors are logged.
    virtual void BeforeDestruction();
    void Save();

    // Both throw on failure. A load that fails restores the values the object
    // had before it.
    virtual void LoadFromFile(bool isProtected);
    virtual void SaveToFile(bool isProtected);

    // The component text of the object.
    QByteArray ComponentText() const;

    // Held while a record is built from the properties.
    void Lock() const { m_lock.lock(); }
    void Unlock() const { m_lock.unlock(); }

    QString FileName() const;
    static QString SettingsFolder();
    // Makes the settings folder (mode 0700) when it is missing.
    static bool EnsureSettingsFolder();

protected:
    // Gives every row its default; each class calls it in its constructor.
    void ApplyDefaults();
    // The engine record of the rows that fill one, built under the lock.
    template <typename Rec> Rec BuildRecord() const
    {
        QMutexLocker locker(&m_lock);
        Rec rec{};
        for (const TSettingsField &f : Settings())
            if (f.toRecord) f.toRecord(*this, &rec);
        return rec;
    }

    mutable QRecursiveMutex m_lock;

private:
    // What the file held when this object last read or wrote it, so that a
    // save of unchanged settings (most of the periodic ones) costs nothing.
    struct TFileState
    {
        QByteArray text;
        qint64 size = -1;
        QDateTime modified;
        QFileDevice::Permissions permissions;
    };
    TFileState CurrentFileState(const QByteArray &text) const;
    TFileState m_fileState;
};

struct TSettingsDeleter
{
    void operator()(TPersistentSettingsObj *obj) const
    {
        obj->BeforeDestruction();
        delete obj;
    }
};

template <typename T> using TSettingsPtr = std::unique_ptr<T, TSettingsDeleter>;

template <typename T> TSettingsPtr<T> CreateSettings()
{
    TSettingsPtr<T> obj(new T());
    obj->AfterConstruction();
    return obj;
}
