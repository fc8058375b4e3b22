#pragma once
// Signature folders and sample files made by the tests themselves, and the
// program folder of the real library.
#include "AVGFlatUnit.h"
#include "AVGPackagesUnit.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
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

// A zip made with Python's zipfile, so entries may carry any name.
inline QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &entries)
{
    const QString dir = Folder(QStringLiteral("zips"));
    const QString zip = dir + QStringLiteral("/out.zip");
    QFile::remove(zip);
    QString script = QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n");
    for (const auto &e : entries)
        script += QStringLiteral("z.writestr(%1, bytes.fromhex('%2'))\n")
                      .arg(QStringLiteral("'") + e.first + QStringLiteral("'"),
                           QString::fromLatin1(e.second.toHex()));
    script += QStringLiteral("z.close()\n");
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, zip});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    QFile f(zip);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray DatabaseZip()
{
    return MakeZip({{QStringLiteral("avgavvdb.xml"), "<db/>"},
                    {QStringLiteral("incavi.avm"), "marker"},
                    {QStringLiteral("test.ndb"), avtest::NdbLine(avtest::NameOne, avtest::MarkerOne)}});
}

inline QByteArray Sha256Text(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() + "  avgavvdb-7.zip\n";
}

// Leaves no engine folder, loaded engine or system database folder of a
// test's own behind for the next one.
struct TEngineFolderReset
{
    ~TEngineFolderReset()
    {
        AVGPackages::SetSystemDatabaseFolder(QString());
        UnloadAVGFlat();
        SetAVGFlatFolder(QString());
    }
};

} // namespace avtest
