#include "ProcessSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <curl/curl.h>

namespace {

// WebEngine reads its switches from here when the program arguments carry
// none (tests); the program moves them into its arguments in main.
void PrepareBrowserEnvironment()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains(NoBackgroundNetworkingSwitch)) return;
    if (!flags.isEmpty()) flags += ' ';
    flags += NoBackgroundNetworkingSwitch;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// The browser engine sets one variable itself as it starts, when other
// threads already read the environment (libcurl on every request). Set
// beforehand, the engine's write only swaps the value; added then, it would
// grow the environment array and free the one a reader walks.
void PrepareBrowserEngineVariable()
{
    qputenv(BrowserEngineOwnVariable, "true");
}

// Qt Multimedia reads QT_MEDIA_BACKEND when the first player is made, which
// may be long after other threads run; a backend the user chose stays.
void PrepareMediaBackend()
{
    if (qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) return;
    const QStringList installed = InstalledMediaBackends();
    for (const QString &name : PreferredMediaBackends())
        if (installed.contains(name)) {
            qputenv("QT_MEDIA_BACKEND", name.toUtf8());
            return;
        }
}

} // namespace

void PrepareProcess()
{
    static bool done = false;
    if (done) return;
    done = true;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    PrepareBrowserEnvironment();
    PrepareBrowserEngineVariable();
    PrepareMediaBackend();
}

const QStringList &PreferredMediaBackends()
{
    // FFmpeg first: Debian's libqt6multimedia6 carries that backend together
    // with the FFmpeg libraries it links, so it plays with nothing more
    // installed. The GStreamer backend also needs gstreamer1.0-plugins-base
    // and -good at run time, and Qt 6.4's crashes making a player when they
    // are missing.
    static const QStringList names = {QStringLiteral("ffmpeg"), QStringLiteral("gstreamer")};
    return names;
}

QStringList InstalledMediaBackends()
{
    QStringList folders = QCoreApplication::libraryPaths();
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    QStringList found;
    for (const QString &folder : folders) {
        const QDir dir(folder + QStringLiteral("/multimedia"));
        for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("lib*mediaplugin.so")}, QDir::Files)) {
            // "libffmpegmediaplugin.so" is the backend "ffmpeg".
            QString name = file.fileName();
            name = name.mid(3, name.size() - 3 - int(qstrlen("mediaplugin.so")));
            if (!name.isEmpty() && !found.contains(name)) found << name;
        }
    }
    return found;
}
