/*
 * Writes extracted items below a destination folder without letting item paths escape it.
 * NormaliseItemPath rejects absolute and ".." paths; SafeDestination holds a descriptor of the
 * root and walks each folder from it with openat and O_NOFOLLOW, creating missing ones, so a link
 * inside the tree stops the walk. createFile opens a randomly named temporary file in the item's
 * folder and hands it to a PendingFile, which counts bytes written and, on commit, closes it and
 * renames it onto the final name; one destroyed uncommitted removes its temporary file.
 */
#include "SafeDestination.h"

#include "ExtractErrors.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bw7z {

namespace {
QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Joined(const QStringList &components, qsizetype count)
{
    return components.mid(0, count).join(QLatin1Char('/'));
}
} // namespace

std::optional<QStringList> NormaliseItemPath(const QString &rawPath)
{
    if (rawPath.startsWith(QLatin1Char('/'))) return std::nullopt;
    QStringList result;
    // Empty and "." parts are dropped, so "a//./b/" becomes [a, b]; "" or "./" yields an empty
    // list, which createFile must not receive.
    for (const QString &part : rawPath.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) return std::nullopt;
        result << part;
    }
    return result;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

PendingFile::PendingFile(UniqueFd dir, QByteArray finalName, QByteArray tempName, UniqueFd file)
    : m_dir(std::move(dir)), m_finalName(std::move(finalName)), m_tempName(std::move(tempName)),
      m_file(std::move(file))
{
}

PendingFile::~PendingFile()
{
    discard();
}

bool PendingFile::write(const void *data, std::size_t size)
{
    // After commit or discard the descriptor has been given up, so further writes fail with EBADF.
    if (!m_file.valid()) {
        errno = EBADF;
        return false;
    }
    auto bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_file.get(), bytes, size);
        if (n < 0) {
            // Interrupted writes are retried and partial writes continue with the rest; m_written
            // counts only bytes the kernel accepted.
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        m_written += static_cast<std::uint64_t>(n);
    }
    return true;
}

void PendingFile::commit()
{
    if (m_done) return;
    const int fd = m_file.release();
    // close can report delayed write errors, so it is checked before the rename; either failure
    // discards the temporary file and throws.
    if (::close(fd) != 0) {
        const int error = errno;
        discard();
        throw ESevenZipError(
            QStringLiteral("Cannot write %1: %2").arg(QFile::decodeName(m_finalName), ErrnoText(error)));
    }
    // rename replaces a link at the final name rather than following it.
    if (::renameat(m_dir.get(), m_tempName.constData(), m_dir.get(), m_finalName.constData()) != 0) {
        const int error = errno;
        discard();
        throw ESevenZipError(
            QStringLiteral("Cannot write %1: %2").arg(QFile::decodeName(m_finalName), ErrnoText(error)));
    }
    m_done = true;
}

void PendingFile::discard()
{
    if (m_done) return;
    // Set first so a later discard, including the destructor's after a failed commit, does
    // nothing; unlinkat's result is not checked.
    m_done = true;
    m_file.reset();
    ::unlinkat(m_dir.get(), m_tempName.constData(), 0);
}

SafeDestination::SafeDestination(const QString &root) : m_rootPath(root)
{
    // The folder the caller names may itself be reached through links; only
    // what lies below it is guarded.
    m_root.reset(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_root.valid())
        throw ESevenZipError(QStringLiteral("Cannot open folder %1: %2").arg(root, ErrnoText(errno)));
}

UniqueFd SafeDestination::openFolder(const QStringList &components, qsizetype count) const
{
    // Each walk starts from a duplicate, so resetting to deeper folders never closes m_root.
    UniqueFd current(::dup(m_root.get()));
    if (!current.valid())
        throw ESevenZipError(QStringLiteral("Cannot open folder %1: %2").arg(m_rootPath, ErrnoText(errno)));
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(components.at(i));
        int fd = ::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A missing folder is created and reopened; EEXIST is tolerated when the name appears
        // between the calls, and the second openat still refuses a link.
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(current.get(), name.constData(), 0777) != 0 && errno != EEXIST)
                throw ESevenZipError(QStringLiteral("Cannot create folder %1: %2")
                                         .arg(Joined(components, i + 1), ErrnoText(errno)));
            fd = ::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // ELOOP / ENOTDIR: a link or a file stands where a folder belongs.
            throw ESevenZipError(
                QStringLiteral("Cannot open folder %1: %2").arg(Joined(components, i + 1), ErrnoText(errno)));
        }
        current.reset(fd);
    }
    return current;
}

void SafeDestination::makeFolders(const QStringList &components) const
{
    openFolder(components, components.size());
}

std::optional<SafeDestination::Space> SafeDestination::freeSpace() const
{
    struct statvfs fs;
    if (::fstatvfs(m_root.get(), &fs) != 0) return std::nullopt;
    // f_bavail counts fragment units, with f_bsize used only when f_frsize is zero: 1000 units of
    // 4096 bytes give 4096000 bytes.
    const std::uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    if (unit == 0) return std::nullopt;
    return Space{static_cast<std::uint64_t>(fs.f_bavail) * unit, unit};
}

std::unique_ptr<PendingFile> SafeDestination::createFile(const QStringList &components) const
{
    Q_ASSERT(!components.isEmpty());
    UniqueFd dir = openFolder(components, components.size() - 1);
    const QByteArray finalName = QFile::encodeName(components.last());

    // A folder (not a link to one) already at the name cannot be replaced.
    struct stat st;
    // A file or link at the name passes here and is later replaced by the rename.
    if (::fstatat(dir.get(), finalName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        throw ESevenZipError(
            QStringLiteral("Cannot write %1: %2").arg(components.join(QLatin1Char('/')), ErrnoText(EISDIR)));

    // O_EXCL makes a name clash fail with EEXIST, retried up to 100 times; any other error stops
    // at once and is reported.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray tempName =
            ".bw7zip-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
        const int fd = ::openat(dir.get(), tempName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return std::make_unique<PendingFile>(std::move(dir), finalName, tempName, UniqueFd(fd));
        if (errno != EEXIST) break;
    }
    throw ESevenZipError(
        QStringLiteral("Cannot write %1: %2").arg(components.join(QLatin1Char('/')), ErrnoText(errno)));
}

} // namespace bw7z
