/*
 * Implements persistence for settings objects. StoredProperties turns Tag and the settings table,
 * or the Q_PROPERTYs of a table-less object, into read/write pairs that TBinaryComponentStreamer
 * saves to and loads from component text. LoadFromFile holds the object's recursive lock for the
 * whole load; SaveToFile holds it only while the text is built. m_fileState records the last text
 * and file metadata so that an unchanged protected save is skipped. AfterConstruction,
 * BeforeDestruction and Save wrap them and log failures with the exception's class name instead of
 * throwing.
 */
#include "settings/PersistentSettingsUnit.h"

#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "settings/ComponentStreamer.h"
#include "settings/FileProtect.h"
#include "settings/Packager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QVariant>

namespace {
// Gives the log the class of the caught exception; any other std::exception is logged as
// "Exception".
QString ExceptionClassName(const std::exception &e)
{
    if (dynamic_cast<const EReadError *>(&e)) return QStringLiteral("EReadError");
    if (dynamic_cast<const EPackageError *>(&e)) return QStringLiteral("EPackageError");
    if (dynamic_cast<const EInOutError *>(&e)) return QStringLiteral("EInOutError");
    return QStringLiteral("Exception");
}

// Values are read in the same order as properties, so Restore can write them back by index.
QVariantList Snapshot(const TStoredProperties &properties)
{
    QVariantList values;
    for (const TStoredProperty &p : properties)
        values.append(p.read());
    return values;
}

void Restore(const TStoredProperties &properties, const QVariantList &values)
{
    // values must come from Snapshot of this same properties list, since both are walked position
    // by position.
    for (size_t i = 0; i < properties.size(); ++i)
        properties[i].write(values.at(qsizetype(i)));
}
} // namespace

TPersistentSettingsObj::TPersistentSettingsObj(QObject *owner) : QObject(owner) {}

const TSettingsTable &TPersistentSettingsObj::Settings() const
{
    // A function-local static, so every call returns the same empty table to a class that does not
    // override Settings.
    static const TSettingsTable none;
    return none;
}

void TPersistentSettingsObj::ApplyDefaults()
{
    for (const TSettingsField &f : Settings())
        f.write(*this, f.defaultValue);
}

TStoredProperties TPersistentSettingsObj::StoredProperties()
{
    // An object without a table (the add-ons' settings) stores its Q_PROPERTYs.
    if (Settings().empty()) return MetaStoredProperties(*this);
    TStoredProperties properties;
    // Tag always comes first. Its writer accepts any value and converts it with toInt.
    properties.push_back({"Tag", QMetaType::fromType<int>(), [this] { return QVariant(Tag); },
                          [this](const QVariant &value) {
                              Tag = value.toInt();
                              return true;
                          }});
    for (const TSettingsField &f : Settings())
        properties.push_back({f.name, f.type, [this, &f] { return f.read(*this); },
                              [this, &f](const QVariant &value) {
                                  f.write(*this, value);
                                  return true;
                              }});
    return properties;
}

TStoredProperties TPersistentSettingsObj::StoredProperties() const
{
    // Only read through; the writers are never called on a const object.
    return const_cast<TPersistentSettingsObj *>(this)->StoredProperties();
}

QString TPersistentSettingsObj::SettingsFolder()
{
    return UserDataFolder() + QStringLiteral("settings/");
}

bool TPersistentSettingsObj::EnsureSettingsFolder()
{
    const QString folder = SettingsFolder();
    // mkpath also succeeds when the folder already exists; the permissions are reset to 0700 on
    // every call.
    if (!QDir().mkpath(folder)) return false;
    return QFile::setPermissions(folder,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString TPersistentSettingsObj::FileName() const
{
    // The class name comes from the meta-object, so each subclass gets its own file: a class
    // TExample uses settings/TExample.bin.
    return SettingsFolder() + QString::fromLatin1(metaObject()->className()) + QStringLiteral(".bin");
}

QByteArray TPersistentSettingsObj::ComponentText() const
{
    QMutexLocker locker(&m_lock);
    QByteArray text;
    TBinaryComponentStreamer().Save(*this, StoredProperties(), text);
    return text;
}

void TPersistentSettingsObj::LoadFromFile(bool isProtected)
{
    const QString fileName = FileName();
    // A missing file is not an error: the object keeps its defaults and nothing is renamed.
    if (!QFile::exists(fileName)) return;
    QMutexLocker locker(&m_lock);
    const TStoredProperties properties = StoredProperties();
    // Taken before any reading, so a failing load can put every property back.
    const QVariantList before = Snapshot(properties);
    try {
        QByteArray text;
        if (isProtected) {
            TFileProtect::LoadToStream(fileName, text);
        } else {
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly))
                throw EInOutError(("Cannot open " + fileName + ": " + file.errorString()).toStdString());
            text = file.readAll();
        }
        TBinaryComponentStreamer().Load(text, *this, properties);
        // Only the protected form records the file state, so only protected saves can be skipped
        // as unchanged.
        if (isProtected) m_fileState = CurrentFileState(text);
    } catch (...) {
        // All or nothing, and the damaged file stays for a later look instead
        // of being overwritten by the next save.
        Restore(properties, before);
        // Any older .bad file is replaced by the newest damaged one. With the file moved away, the
        // next load finds nothing and keeps the defaults.
        const QString bad = fileName + QStringLiteral(".bad");
        QFile::remove(bad);
        QFile::rename(fileName, bad);
        // Rethrown unchanged after the values have been restored, so callers see the original
        // error.
        throw;
    }
}

TPersistentSettingsObj::TFileState TPersistentSettingsObj::CurrentFileState(const QByteArray &text) const
{
    const QFileInfo info(FileName());
    // An empty state has size -1 and an empty text, which SaveToFile never treats as a match.
    if (!info.exists()) return {};
    return {text, info.size(), info.lastModified(), info.permissions()};
}

void TPersistentSettingsObj::SaveToFile(bool isProtected)
{
    const QByteArray text = ComponentText();
    // The text, size, modification time and permissions must all match, so a file touched by
    // anything else is written again. An empty recorded text never counts as saved.
    if (isProtected && !m_fileState.text.isEmpty() && text == m_fileState.text) {
        const QFileInfo info(FileName());
        if (info.exists() && info.size() == m_fileState.size && info.lastModified() == m_fileState.modified &&
            info.permissions() == m_fileState.permissions)
            return; // the file already holds exactly this
    }
    // The result is ignored; a folder that cannot be made shows up as an EInOutError from the
    // write.
    EnsureSettingsFolder();
    // Cleared before writing, so a write that throws cannot leave a stale state that skips the
    // next save.
    m_fileState = {};
    if (isProtected) {
        TFileProtect::SaveFromStream(FileName(), text);
        m_fileState = CurrentFileState(text);
    } else {
        // The unprotected form writes plain component text and records no file state.
        TFileProtect::WriteFileAtomic(FileName(), text);
    }
}

void TPersistentSettingsObj::AfterConstruction()
{
    try {
        // LoadFromFile has already restored the values set by the constructors and moved a damaged
        // file aside, so logging is all that is left.
        LoadFromFile(true);
    } catch (const std::exception &e) {
        ErrorLog().Log("[TPersistentSettingsObj.AfterConstruction] %s: %s", ExceptionClassName(e), e.what());
    } catch (...) {
        ErrorLog().Log("[TPersistentSettingsObj.AfterConstruction] %s: %s", "Exception", "unknown error");
    }
}

void TPersistentSettingsObj::BeforeDestruction()
{
    try {
        // Called from TSettingsDeleter before delete, while the subclass is still whole, so the
        // virtual Settings() still returns its own table.
        SaveToFile(true);
    } catch (const std::exception &e) {
        ErrorLog().Log("[TPersistentSettingsObj.BeforeDestruction] %s: %s", ExceptionClassName(e), e.what());
    } catch (...) {
        ErrorLog().Log("[TPersistentSettingsObj.BeforeDestruction] %s: %s", "Exception", "unknown error");
    }
}

void TPersistentSettingsObj::Save()
{
    try {
        // Can be called at any time; an unchanged protected save returns without touching the
        // file.
        SaveToFile(true);
    } catch (const std::exception &e) {
        ErrorLog().Log("[TPersistentSettingsObj.Save] %s: %s", ExceptionClassName(e), e.what());
    } catch (...) {
        ErrorLog().Log("[TPersistentSettingsObj.Save] %s: %s", "Exception", "unknown error");
    }
}
