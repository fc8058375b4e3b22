#include "IsxdlUnit.h"

#include "ErrorLogUnit.h"
#include "WorkQueueUnit.h"

#include "isxdl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <exception>
#include <mutex>
#include <typeinfo>

namespace {

enum Entry
{
    eDownload,
    eAddFile,
    eAddFileSize,
    eDownloadFiles,
    eClearFiles,
    eIsConnected,
    eSetOption,
    eGetFileName,
    eCount
};

const char *const EntryNames[eCount] = {"isxdl_Download",      "isxdl_AddFile",    "isxdl_AddFileSize",
                                        "isxdl_DownloadFiles", "isxdl_ClearFiles", "isxdl_IsConnected",
                                        "isxdl_SetOption",     "isxdl_GetFileName"};

std::recursive_mutex g_lock;
void *g_handle = nullptr;
void *g_entries[eCount] = {};
QString g_folderOverride;

template <typename Fn> Fn EntryOf(Entry e)
{
    return reinterpret_cast<Fn>(g_entries[e]);
}

QByteArray Utf8(const QString &s)
{
    return s.toUtf8();
}

} // namespace

QString IsxdlFolder()
{
    if (!g_folderOverride.isEmpty()) return g_folderOverride;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void SetIsxdlFolder(const QString &folder)
{
    std::lock_guard guard(g_lock);
    g_folderOverride = folder;
}

bool LoadIsxdl()
{
    std::lock_guard guard(g_lock);
    if (g_handle) return true;
    const QString folder = IsxdlFolder();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return false;
    const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(IsxdlLibraryName));
    g_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!g_handle) return false;
    bool ok = true;
    for (int i = 0; i < eCount; ++i) {
        g_entries[i] = ::dlsym(g_handle, EntryNames[i]);
        ok = ok && g_entries[i];
    }
    if (!ok) UnloadIsxdl();
    return ok;
}

void UnloadIsxdl()
{
    std::lock_guard guard(g_lock);
    if (g_handle) ::dlclose(g_handle);
    g_handle = nullptr;
    std::fill(std::begin(g_entries), std::end(g_entries), nullptr);
}

int IsxdlClearFiles()
{
    std::lock_guard guard(g_lock);
    return LoadIsxdl() ? EntryOf<PFN_isxdl_ClearFiles>(eClearFiles)() : -1;
}

int IsxdlSetOption(const QString &option, const QString &value)
{
    std::lock_guard guard(g_lock);
    return LoadIsxdl()
               ? EntryOf<PFN_isxdl_SetOption>(eSetOption)(Utf8(option).constData(), Utf8(value).constData())
               : -1;
}

int IsxdlAddFile(const QString &url, const QString &fileName)
{
    std::lock_guard guard(g_lock);
    return LoadIsxdl()
               ? EntryOf<PFN_isxdl_AddFile>(eAddFile)(Utf8(url).constData(), Utf8(fileName).constData())
               : -1;
}

int IsxdlDownloadFiles(QWidget *parent)
{
    PFN_isxdl_DownloadFiles run = nullptr;
    {
        std::lock_guard guard(g_lock);
        if (!LoadIsxdl()) return -1;
        run = EntryOf<PFN_isxdl_DownloadFiles>(eDownloadFiles);
    }
    // The wizard is modal and runs the event loop; the lock is not held across it.
    return run(parent);
}

bool DownloadFileList(QWidget *parent, const QString &title, const QString &label, const QString &description,
                      const QString &imageFile, const QStringList &list, qint64 maxFileBytes)
{
    if (list.isEmpty()) return false;
    try {
        if (IsxdlClearFiles() < 0) return false;
        IsxdlSetOption(QStringLiteral("resume"), QStringLiteral("false"));
        // Set on every run: the wizard keeps its options from the last one.
        IsxdlSetOption(QStringLiteral("maxsize"), QString::number(qMax<qint64>(0, maxFileBytes)));
        IsxdlSetOption(QStringLiteral("title"), title);
        IsxdlSetOption(QStringLiteral("label"), label);
        IsxdlSetOption(QStringLiteral("description"), description);
        if (!imageFile.isEmpty() && QFileInfo(imageFile).isFile())
            IsxdlSetOption(QStringLiteral("smallwizardimage"), imageFile);
        for (const QString &line : list) {
            if (line.isEmpty()) continue;
            const int eq = line.indexOf(u'=');
            const QString url = eq < 0 ? line : line.left(eq);
            const QString local = eq < 0 ? QString() : line.mid(eq + 1);
            if (IsxdlAddFile(url, local) <= 0) return false;
        }
        // Only a positive answer means every file arrived; -1 is a missing library.
        return IsxdlDownloadFiles(parent) > 0;
    } catch (const std::exception &e) {
        ErrorLog().Log("%s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
        return false;
    }
}
