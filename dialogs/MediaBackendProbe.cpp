#include "MediaBackendProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLibraryInfo>

namespace {

const char *const BackendVariable = "QT_MEDIA_BACKEND";

// FFmpeg first: Debian's libqt6multimedia6 carries that backend together with
// the FFmpeg libraries it links, so it plays with nothing more installed. The
// GStreamer backend also needs gstreamer1.0-plugins-base and -good at run time,
// and Qt 6.4's crashes making a player when they are missing.
const char *const PreferredBackends[] = {"ffmpeg", "gstreamer"};

QString NotInstalledText(const QString &name)
{
    return QStringLiteral("The media player cannot start: the Qt Multimedia backend \"%1\" is not "
                          "installed.")
        .arg(name);
}

} // namespace

const QStringList &GStreamerPlayerElements()
{
    static const QStringList elements = {"uridecodebin", "input-selector", "queue",        "identity",
                                         "videoconvert", "videoscale",     "audioconvert", "audioresample",
                                         "volume",       "appsink",        "fakesink",     "autoaudiosink"};
    return elements;
}

TMediaBackendChoice ChooseMediaBackend(const TMediaBackendFacts &facts)
{
    TMediaBackendChoice choice;
    if (!facts.Requested.isEmpty()) {
        choice.Name = facts.Requested;
    } else {
        for (const char *name : PreferredBackends)
            if (facts.Installed.contains(QLatin1String(name))) {
                choice.Name = QLatin1String(name);
                break;
            }
        if (choice.Name.isEmpty()) {
            choice.Problem = QStringLiteral("The media player cannot start: no Qt Multimedia backend is "
                                            "installed (package libqt6multimedia6).");
            return choice;
        }
    }
    if (!facts.Installed.contains(choice.Name)) {
        choice.Problem = NotInstalledText(choice.Name);
        return choice;
    }
    if (choice.Name == QLatin1String("gstreamer")) {
        const QStringList missing = facts.MissingGStreamerElements
                                        ? facts.MissingGStreamerElements(GStreamerPlayerElements())
                                        : GStreamerPlayerElements();
        if (!missing.isEmpty())
            choice.Problem = QStringLiteral("The media player cannot start: GStreamer lacks the elements "
                                            "%1 (packages gstreamer1.0-plugins-base and "
                                            "gstreamer1.0-plugins-good).")
                                 .arg(missing.join(QStringLiteral(", ")));
    }
    return choice;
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

QStringList MissingGStreamerElementsHere(const QStringList &elements)
{
    using InitCheck = int (*)(int *, char ***, void **);
    using FactoryFind = void *(*)(const char *);
    using ObjectUnref = void (*)(void *);
    // Left loaded: GStreamer cannot be unloaded once initialised.
    QLibrary gst(QStringLiteral("gstreamer-1.0"), 0);
    if (!gst.load()) return elements;
    const auto init = reinterpret_cast<InitCheck>(gst.resolve("gst_init_check"));
    const auto find = reinterpret_cast<FactoryFind>(gst.resolve("gst_element_factory_find"));
    const auto unref = reinterpret_cast<ObjectUnref>(gst.resolve("gst_object_unref"));
    if (!init || !find || !unref || !init(nullptr, nullptr, nullptr)) return elements;
    QStringList missing;
    for (const QString &element : elements) {
        void *factory = find(element.toLatin1().constData());
        if (factory)
            unref(factory);
        else
            missing << element;
    }
    return missing;
}

TMediaBackendFacts MediaBackendFactsHere()
{
    TMediaBackendFacts facts;
    facts.Requested = qEnvironmentVariable(BackendVariable);
    facts.Installed = InstalledMediaBackends();
    facts.MissingGStreamerElements = &MissingGStreamerElementsHere;
    return facts;
}

TMediaBackendChoice PrepareMediaBackend()
{
    const TMediaBackendFacts facts = MediaBackendFactsHere();
    const TMediaBackendChoice choice = ChooseMediaBackend(facts);
    if (facts.Requested.isEmpty() && !choice.Name.isEmpty()) qputenv(BackendVariable, choice.Name.toUtf8());
    return choice;
}
