#include "StartupFiles.h"

#include "ErrorLogUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <thread>
#include <tuple>
#include <vector>
#include <sys/stat.h>

namespace {
enum class TKinds
{
    AnyButFolders,
    PlainFiles
};

// The names in folder that end in suffix (in any case), by name. The folder
// holds several files per saved torrent, so it is read once, straight from the
// directory, with no per-entry look-ups where the entry's type is known.
// AnyButFolders: what a file listing with system entries gives (links to
// files, broken links, special files); PlainFiles: regular files only.
QStringList NamesOf(const QString &folder, const QByteArray &suffix, TKinds kinds = TKinds::AnyButFolders)
{
    QStringList names;
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir) return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length < std::size_t(suffix.size()) ||
            ::strcasecmp(entry->d_name + length - suffix.size(), suffix.constData()) != 0)
            continue;
        bool wanted = entry->d_type == DT_REG;
        if (!wanted && kinds == TKinds::AnyButFolders && entry->d_type != DT_DIR) {
            struct stat target;
            wanted = entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN;
            if (!wanted) {
                const QByteArray full = path + '/' + entry->d_name;
                wanted = ::stat(full.constData(), &target) != 0 || !S_ISDIR(target.st_mode);
            }
        }
        if (wanted) names << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

QStringList ConvertStartedFiles(const QString &folder)
{
    QStringList failed;
    const QDir dir(folder);
    for (const QString &name : NamesOf(folder, ".started")) {
        const QFileInfo info(dir, name);
        QFile in(info.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            ErrorLog().Log("[FormShow] Cannot read %s: %s", info.filePath(), in.errorString());
            failed << info.fileName();
            continue;
        }
        const QString text = QString::fromUtf8(in.readAll()).trimmed();
        in.close();
        QSaveFile out(info.path() + '/' + info.completeBaseName() + QStringLiteral(".startup"));
        if (!out.open(QIODevice::WriteOnly) || out.write(("Started=" + text).toUtf8()) < 0 || !out.commit()) {
            ErrorLog().Log("[FormShow] Cannot write %s: %s", out.fileName(), out.errorString());
            failed << info.fileName();
            continue;
        }
        if (!QFile::remove(info.filePath())) {
            ErrorLog().Log("[FormShow] Cannot delete %s", info.filePath());
            failed << info.fileName();
        }
    }
    return failed;
}

QStringList RemoveOrphanStartupFiles(const QString &folder)
{
    QStringList failed;
    // One look at the folder instead of one per start-up file: a regular file
    // listed there exists; any other name is asked about on its own.
    const QStringList torrentNames = NamesOf(folder, ".torrent", TKinds::PlainFiles);
    QSet<QString> torrents(torrentNames.cbegin(), torrentNames.cend());
    // A magnet link waiting for its metadata has only its resume data.
    for (const QString &hash : MagnetsWithoutMetadata(folder))
        torrents.insert(hash + QStringLiteral(".torrent"));
    const QDir dir(folder);
    const QByteArray suffix = ".startup";
    for (const QString &name : NamesOf(folder, suffix)) {
        const QString torrent = name.chopped(suffix.size()) + QStringLiteral(".torrent");
        if (torrents.contains(torrent) || QFileInfo::exists(dir.filePath(torrent))) continue;
        if (!QFile::remove(dir.filePath(name))) {
            ErrorLog().Log("[FormShow] Cannot delete %s", dir.filePath(name));
            failed << name;
        }
    }
    return failed;
}

QStringList MagnetsWithoutMetadata(const QString &folder)
{
    const QStringList torrentNames = NamesOf(folder, ".torrent", TKinds::PlainFiles);
    const QSet<QString> torrents(torrentNames.cbegin(), torrentNames.cend());
    static const QRegularExpression hashName(QStringLiteral("^[0-9a-fA-F]{40}\\.fastresume$"));
    QStringList hashes;
    for (const QString &name : NamesOf(folder, ".fastresume", TKinds::PlainFiles)) {
        if (!hashName.match(name).hasMatch()) continue;
        const QString hash = name.left(40);
        if (!torrents.contains(hash + QStringLiteral(".torrent"))) hashes << hash;
    }
    return hashes;
}

QStringList SavedTorrentFiles(const QString &folder)
{
    struct Saved
    {
        timespec written;
        QByteArray name;
        bool folder = false;
    };
    std::vector<Saved> saved;
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir) return {};
    const QByteArray suffix = ".torrent";
    while (const dirent *entry = ::readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length < std::size_t(suffix.size()) ||
            ::strcasecmp(entry->d_name + length - suffix.size(), suffix.constData()) != 0 ||
            entry->d_type == DT_DIR)
            continue;
        saved.push_back({timespec{}, QByteArray(entry->d_name, qsizetype(length))});
    }
    // One look at each file's mode and time, by name within the open folder
    // (the full path walked for each of thousands of files cost more than the
    // rest). The look-ups are most of the listing, and a few threads share
    // them. A broken link stays in, so the add reports it.
    const int dirFd = ::dirfd(dir);
    const auto look = [&saved, dirFd](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            Saved &file = saved[i];
            struct stat st;
            if (::fstatat(dirFd, file.name.constData(), &st, 0) != 0) continue;
            file.folder = S_ISDIR(st.st_mode);
            file.written = st.st_mtim;
            if (!file.folder && !(st.st_mode & S_IWUSR))
                ::fchmodat(dirFd, file.name.constData(), (st.st_mode & 07777) | S_IWUSR, 0);
        }
    };
    constexpr std::size_t PerThread = 2000;
    const std::size_t parts = std::clamp<std::size_t>(saved.size() / PerThread, 1, 4);
    std::vector<std::thread> helpers;
    for (std::size_t p = 1; p < parts; ++p)
        helpers.emplace_back(look, saved.size() * p / parts, saved.size() * (p + 1) / parts);
    look(0, saved.size() / parts);
    for (std::thread &t : helpers)
        t.join();
    ::closedir(dir);
    std::erase_if(saved, [](const Saved &file) { return file.folder; });
    std::sort(saved.begin(), saved.end(), [](const Saved &a, const Saved &b) {
        return std::tie(a.written.tv_sec, a.written.tv_nsec, a.name) <
               std::tie(b.written.tv_sec, b.written.tv_nsec, b.name);
    });
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    QStringList files;
    files.reserve(qsizetype(saved.size()));
    for (const Saved &file : saved)
        files << prefix + QFile::decodeName(file.name);
    return files;
}

QString MagnetLinkOf(const QString &hash)
{
    return QStringLiteral("magnet:?xt=urn:btih:") + hash.toLower();
}

QStringList RemoveLeftoverTemporaryFiles(const QString &folder)
{
    // The engine's atomic writes name their temporary file after the target
    // with ".tmp" and up to six digits; nothing else in the folder looks so.
    static const QRegularExpression leftover(
        QStringLiteral("^[0-9a-fA-F]{40}\\.(fastresume|fastresume\\.old|savepath|torrent)\\.tmp[0-9]{1,6}$"));
    const QDir dir(folder);
    QStringList failed;
    int removed = 0;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!leftover.match(name).hasMatch()) continue;
        if (QFile::remove(dir.filePath(name))) {
            ++removed;
        } else {
            ErrorLog().Log("[FormShow] Cannot delete %s", dir.filePath(name));
            failed << name;
        }
    }
    if (removed > 0)
        ErrorLog().Log("[FormShow] Removed %d temporary file(s) an interrupted run left in %s", removed,
                       QDir::cleanPath(folder));
    return failed;
}
