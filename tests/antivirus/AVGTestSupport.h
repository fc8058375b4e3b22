#pragma once
// Signature folders and sample files made by the tests themselves, and the
// program folder of the real library.
#include "AVGFlatUnit.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <dlfcn.h>

namespace avtest {

// Two body signatures of our own; only files the tests write carry them.
inline const QByteArray MarkerOne = "BRAMBLEWORTH-ANTIVIRUS-TEST-MARKER-ONE";
inline const QByteArray MarkerTwo = "BRAMBLEWORTH-ANTIVIRUS-TEST-MARKER-TWO";
inline const QString NameOne = QStringLiteral("Bw.Test.MarkerOne");
inline const QString NameTwo = QStringLiteral("Bw.Test.MarkerTwo");

inline QByteArray NdbLine(const QString &name, const QByteArray &marker)
{
    return name.toUtf8() + ":0:*:" + marker.toHex() + "\n";
}

inline bool WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A folder under the test's own root.
inline QString Folder(const QString &name)
{
    const QString path = QDir(bwtest::TestRoot()).absoluteFilePath(name);
    QDir().mkpath(path);
    return path;
}

// A signature folder holding the given .ndb text; returns the database file
// ("incavi.avm") inside it, as the program names it.
inline QString SignatureFolder(const QString &name, const QByteArray &ndb)
{
    const QString folder = Folder(name);
    WriteFile(folder + "/test.ndb", ndb);
    return folder + "/incavi.avm";
}

inline QString StandardDatabase()
{
    return SignatureFolder("sigs", NdbLine(NameOne, MarkerOne) + NdbLine(NameTwo, MarkerTwo));
}

inline QString ProgramFolder()
{
    return qEnvironmentVariable("BW_BIN_DIR");
}

inline QString Text(const char16_t *s)
{
    return s ? QString::fromUtf16(s) : QString();
}

// A function the loaded stand-in library exports for the tests.
template <typename F> F FakeEntry(const char *name)
{
    void *self =
        ::dlopen((QString(AV_FAKE_FULL_DIR) + "/AVGFlat.so").toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!self) return nullptr;
    auto f = reinterpret_cast<F>(::dlsym(self, name));
    ::dlclose(self);
    return f;
}

} // namespace avtest
