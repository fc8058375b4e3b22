#include "SpecialFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString EnvFolder(const char *name, const QString &fallback)
{
    const QString v = qEnvironmentVariable(name);
    // XDG says relative values are invalid and must be ignored.
    return (!v.isEmpty() && QDir::isAbsolutePath(v)) ? v : fallback;
}
} // namespace

QString SpecialFolder(int csidl, bool create)
{
    if (csidl & CSIDL_FLAG_CREATE) {
        create = true;
        csidl &= ~CSIDL_FLAG_CREATE;
    }
    const QString home = QDir::homePath();
    QString path;
    switch (csidl) {
    case CSIDL_APPDATA:
    case CSIDL_COMMON_APPDATA:
        // Both live in the data home: the user's files sit in "Brambleworth/"
        // (settings/, torrents/, logs) and the shared ones in "Brambleworth/"
        // too (data/, avgx/, temp/, ipfilter.dat), whose names never collide.
        path = EnvFolder("XDG_DATA_HOME", home + "/.local/share");
        break;
    case CSIDL_PERSONAL:
        path = EnvFolder("XDG_DOCUMENTS_DIR", QString());
        if (path.isEmpty()) path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (path.isEmpty()) path = home + "/Documents";
        break;
    case CSIDL_PROFILE:
        path = home;
        break;
    default:
        return {};
    }
    if (create && !QDir().mkpath(path)) return {};
    if (!path.endsWith('/')) path += '/';
    return path;
}
