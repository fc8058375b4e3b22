#include "LinkedVersions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <boost/version.hpp>
#include <clamav-version.h>
#include <curl/curl.h>
#include <libtorrent/version.hpp>
#include <libxml/xmlversion.h>
#include <openssl/crypto.h>
#include <zlib.h>

#include <dlfcn.h>

namespace {

QString BoostVersion()
{
    return QString::fromLatin1(BOOST_LIB_VERSION).replace('_', '.');
}

QString CurlVersion()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    return info && info->version ? QString::fromLatin1(info->version) : QString::fromLatin1(LIBCURL_VERSION);
}

QString LoadedVersion(const char *soname, const char *function);

// libclamav comes into the process with the anti-virus engine library; its
// own version is asked only when it is already there.
QString ClamavVersion(QString &role)
{
    const QByteArray soname = "libclamav.so." + QByteArray(LIBCLAMAV_VERSION).split('.').value(0);
    const QString loaded = LoadedVersion(soname.constData(), "cl_retver");
    if (!loaded.isEmpty()) {
        role += QStringLiteral(", loaded");
        return loaded;
    }
    role += QStringLiteral(", loaded with the anti-virus engine");
    return QString::fromLatin1(CLAMAV_VERSION);
}

// A function returning a version text, from a library that is already in
// the process (it came with another one); empty otherwise.
QString LoadedVersion(const char *soname, const char *function)
{
    void *handle = ::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return {};
    using Version = const char *(*)();
    const auto version = reinterpret_cast<Version>(::dlsym(handle, function));
    const char *text = version ? version() : nullptr;
    QString result = text ? QString::fromLatin1(text) : QString();
    ::dlclose(handle);
    return result;
}

// 7-Zip's format library as bw7zip finds it: beside the program, else the
// system's copy. Its version is asked from the library itself.
QString SevenZipVersion(QString &role)
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("7z.so"));
    const QString path = QFile::exists(beside) ? beside : QStringLiteral("/usr/lib/p7zip/7z.so");
    if (!QFile::exists(path)) {
        role += QStringLiteral(" (not installed)");
        return {};
    }
    // The library's property call fills a PROPVARIANT: a 16-bit type, three
    // reserved words, then the value.
    struct Variant
    {
        quint16 vt = 0;
        quint16 reserved[3] = {};
        quint64 value = 0;
    } variant;
    QLibrary lib(path);
    using GetModuleProp = qint32 (*)(quint32, Variant *);
    const auto get = reinterpret_cast<GetModuleProp>(lib.resolve("GetModuleProp"));
    QString version;
    constexpr quint16 VT_UI4 = 19;
    constexpr quint32 kVersion = 1;
    if (get && get(kVersion, &variant) == 0 && variant.vt == VT_UI4) {
        const quint32 v = quint32(variant.value);
        version = QStringLiteral("%1.%2").arg(v >> 16).arg(v & 0xFFFF, 2, 10, QLatin1Char('0'));
    }
    role += QStringLiteral(", ") + path;
    return version.isEmpty() ? QStringLiteral("(version unknown)") : version;
}

} // namespace

QList<TComponentCredit> LinkedComponents()
{
    QList<TComponentCredit> list;
    list.append({QStringLiteral("libtorrent-rasterbar"), QString::fromLatin1(LIBTORRENT_VERSION),
                 QStringLiteral("BitTorrent engine, by Arvid Norberg and contributors"),
                 QStringLiteral("https://libtorrent.org")});
    list.append({QStringLiteral("OpenSSL"), QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)),
                 QStringLiteral("encryption for the engine and secure web requests"),
                 QStringLiteral("https://www.openssl.org")});
    list.append({QStringLiteral("Boost"), BoostVersion(), QStringLiteral("C++ libraries under the engine"),
                 QStringLiteral("https://www.boost.org")});
    list.append({QStringLiteral("Qt"), QString::fromLatin1(qVersion()),
                 QStringLiteral("windows and controls"), QStringLiteral("https://www.qt.io")});
    list.append({QStringLiteral("libcurl"), CurlVersion(), QStringLiteral("web requests"),
                 QStringLiteral("https://curl.se")});
    list.append({QStringLiteral("libxml2"), QString::fromLatin1(LIBXML_DOTTED_VERSION),
                 QStringLiteral("feeds and search pages"),
                 QStringLiteral("https://gitlab.gnome.org/GNOME/libxml2")});
    list.append({QStringLiteral("zlib"), QString::fromLatin1(zlibVersion()),
                 QStringLiteral("compression of settings and web content"),
                 QStringLiteral("https://zlib.net")});
    QString clamRole = QStringLiteral("anti-virus engine (ClamAV)");
    const QString clam = ClamavVersion(clamRole);
    list.append({QStringLiteral("libclamav"), clam, clamRole, QStringLiteral("https://www.clamav.net")});
    // The engine library looks up the countries of peers with libGeoIP in
    // the system's GeoLite country data.
    list.append({QStringLiteral("GeoIP"), LoadedVersion("libGeoIP.so.1", "GeoIP_lib_version"),
                 QStringLiteral("countries of peers"),
                 QStringLiteral("https://github.com/maxmind/geoip-api-c")});
    if (QFile::exists(QStringLiteral("/usr/share/GeoIP/GeoIP.dat")))
        list.append({QStringLiteral("GeoLite data"), QString(),
                     QStringLiteral("this product includes GeoLite data created by MaxMind"),
                     QStringLiteral("https://www.maxmind.com")});
    QString sevenRole = QStringLiteral("archive formats of bw7zip");
    const QString seven = SevenZipVersion(sevenRole);
    list.append({QStringLiteral("7-Zip"), seven, sevenRole, QStringLiteral("https://www.7-zip.org")});
    return list;
}

QString CreditLine(const TComponentCredit &c)
{
    QString line = c.Name;
    if (!c.Version.isEmpty()) line += ' ' + c.Version;
    return line + QStringLiteral(" - ") + c.Role + QStringLiteral(" (") + c.Home + ')';
}
