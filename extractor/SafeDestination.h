#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace bw7z {

// The components of an archive item's path once "." and empty parts are
// dropped, or nothing when the path is unsafe: absolute, or with a ".."
// component anywhere. An empty path gives an empty list.
std::optional<QStringList> NormaliseItemPath(const QString &rawPath);

// A file descriptor closed on destruction.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// A file being written beside its final name under a temporary one; it
// replaces the final name only when commit() is called, so a damaged item
// never leaves half a file behind. The temporary is removed otherwise.
class PendingFile
{
public:
    PendingFile(UniqueFd dir, QByteArray finalName, QByteArray tempName, UniqueFd file);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // Writes all of `data`; false with errno set on failure or after close.
    bool write(const void *data, std::size_t size);
    std::uint64_t bytesWritten() const { return m_written; }
    // Closes and renames into place; throws ESevenZipError on failure.
    void commit();
    void discard();

private:
    UniqueFd m_dir;
    QByteArray m_finalName;
    QByteArray m_tempName;
    UniqueFd m_file;
    std::uint64_t m_written = 0;
    bool m_done = false;
};

// The destination folder. Every folder and file below it is reached one
// component at a time with O_NOFOLLOW, so neither an item nor anything
// already on disk can redirect a write through a symbolic link.
class SafeDestination
{
public:
    // Throws ESevenZipError when the folder cannot be opened.
    explicit SafeDestination(const QString &root);

    // Creates the folders of `components` as needed (never through a link).
    void makeFolders(const QStringList &components) const;
    // Starts writing the file `components` (its folders are created).
    std::unique_ptr<PendingFile> createFile(const QStringList &components) const;

    struct Space
    {
        std::uint64_t available = 0; // bytes an unprivileged writer may still use
        std::uint64_t blockSize = 1;
    };
    // The file system's free space; nothing when it cannot be asked.
    std::optional<Space> freeSpace() const;

private:
    UniqueFd openFolder(const QStringList &components, qsizetype count) const;

    UniqueFd m_root;
    QString m_rootPath;
};

} // namespace bw7z
