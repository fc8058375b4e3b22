#include "ArchiveExtractor.h"

#include "ArchiveFormats.h"
#include "ExtractErrors.h"
#include "SafeDestination.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace bw7z {

using namespace abi;

namespace {

// Owns one reference to a library object.
template <class T> class ComPtr
{
public:
    ComPtr() = default;
    explicit ComPtr(T *adopted) : m_p(adopted) {}
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    void reset()
    {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }

private:
    T *m_p = nullptr;
};

// Reference counting shared by our objects; the library may hold them on
// other threads, so the count is atomic.
class RefCount
{
public:
    virtual ~RefCount() = default;

protected:
    std::uint32_t addRef() { return ++m_refs; }
    std::uint32_t release()
    {
        const std::uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<std::uint32_t> m_refs{1};
};

#define BW_COM_REFCOUNT                                                                                      \
    std::uint32_t AddRef() override                                                                          \
    {                                                                                                        \
        return addRef();                                                                                     \
    }                                                                                                        \
    std::uint32_t Release() override                                                                         \
    {                                                                                                        \
        return release();                                                                                    \
    }

class InFileStream final : public IInStream, private RefCount
{
public:
    explicit InFileStream(UniqueFd fd) : m_fd(std::move(fd)) {}
    BW_COM_REFCOUNT

    HRESULT QueryInterface(const GUID &iid, void **object) override
    {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream) {
            *object = static_cast<IInStream *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT Read(void *data, std::uint32_t size, std::uint32_t *processedSize) override
    {
        if (processedSize) *processedSize = 0;
        for (;;) {
            const ssize_t n = ::pread(m_fd.get(), data, size, static_cast<off_t>(m_position));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return E_FAIL;
            m_position += static_cast<std::uint64_t>(n);
            if (processedSize) *processedSize = static_cast<std::uint32_t>(n);
            return S_OK;
        }
    }

    HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t *newPosition) override
    {
        std::int64_t base = 0;
        switch (origin) {
        case kSeekSet:
            break;
        case kSeekCur:
            base = static_cast<std::int64_t>(m_position);
            break;
        case kSeekEnd: {
            struct stat st;
            if (::fstat(m_fd.get(), &st) != 0) return E_FAIL;
            base = st.st_size;
            break;
        }
        default:
            return E_INVALIDARG;
        }
        const std::int64_t target = base + offset;
        if (target < 0) return E_NEGATIVE_SEEK;
        m_position = static_cast<std::uint64_t>(target);
        if (newPosition) *newPosition = m_position;
        return S_OK;
    }

private:
    UniqueFd m_fd;
    std::uint64_t m_position = 0;
};

// The first failure of an extraction. Library frames cannot carry our
// exceptions, and the library may write on a thread of its own.
class FirstError
{
public:
    void record(const ESevenZipError &error)
    {
        std::lock_guard lock(m_mutex);
        if (!m_error) m_error = error;
    }
    std::optional<ESevenZipError> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<ESevenZipError> m_error;
};

class OutFileStream final : public ISequentialOutStream, private RefCount
{
public:
    // Writing past `limit` stops the extraction with `overflow` as its error.
    OutFileStream(std::shared_ptr<PendingFile> file, QString itemPath, std::uint64_t limit, QString overflow,
                  std::shared_ptr<FirstError> errors)
        : m_file(std::move(file)), m_itemPath(std::move(itemPath)), m_limit(limit),
          m_overflow(std::move(overflow)), m_errors(std::move(errors))
    {
    }
    BW_COM_REFCOUNT

    HRESULT QueryInterface(const GUID &iid, void **object) override
    {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISequentialOutStream) {
            *object = static_cast<ISequentialOutStream *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT Write(const void *data, std::uint32_t size, std::uint32_t *processedSize) override
    {
        if (processedSize) *processedSize = 0;
        if (size > m_limit - std::min(m_limit, m_file->bytesWritten())) {
            m_errors->record(ESevenZipError(m_overflow));
            return E_ABORT;
        }
        if (!m_file->write(data, size)) {
            m_errors->record(
                ESevenZipError(QStringLiteral("Cannot write %1: %2")
                                   .arg(m_itemPath, QString::fromLocal8Bit(std::strerror(errno)))));
            return E_FAIL;
        }
        if (processedSize) *processedSize = size;
        return S_OK;
    }

private:
    std::shared_ptr<PendingFile> m_file;
    QString m_itemPath;
    std::uint64_t m_limit;
    QString m_overflow;
    std::shared_ptr<FirstError> m_errors;
};

// How far one item may grow. A declared size is what 7-Zip's own handlers
// stop at, so more than that is a lie; without one (bzip2, gzip past 4 GiB)
// the limit is a multiple of the archive's size well above what real data
// reaches (deflate tops out near 1:1032), so a decompression bomb stops long
// before it fills the disk.
struct ItemLimits
{
    static constexpr std::uint64_t kMaxRatio = 4096;
    static constexpr std::uint64_t kMinUndeclared = std::uint64_t(16) << 20;

    bool sizesExact = true;
    std::uint64_t archiveSize = 0;

    std::uint64_t byRatio() const
    {
        return std::max(kMinUndeclared,
                        archiveSize > UINT64_MAX / kMaxRatio ? UINT64_MAX : archiveSize * kMaxRatio);
    }
    bool usesDeclared(std::optional<std::uint64_t> declared) const
    {
        return declared && (sizesExact || *declared >= byRatio());
    }
    std::uint64_t forItem(std::optional<std::uint64_t> declared) const
    {
        return usesDeclared(declared) ? *declared : byRatio();
    }
    QString overflowText(const QString &item, std::optional<std::uint64_t> declared) const
    {
        if (usesDeclared(declared))
            return QStringLiteral("Extraction stopped: %1 holds more than the %2 bytes the archive declares")
                .arg(item)
                .arg(*declared);
        return QStringLiteral(
                   "Extraction stopped: %1 expands past %2 bytes, too much for an archive of %3 bytes")
            .arg(item)
            .arg(byRatio())
            .arg(archiveSize);
    }
};

// The password answer both callbacks share. The library frees the string it
// receives, so it must come from the library's own allocator.
class PasswordSource
{
public:
    PasswordSource(const SevenZipLibrary &lib, QString password) : m_lib(lib), m_password(std::move(password))
    {
    }
    HRESULT answer(BSTR *out)
    {
        if (!out) return E_POINTER;
        m_asked = true;
        *out = m_lib.allocString(m_password);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    bool asked() const { return m_asked; }

private:
    const SevenZipLibrary &m_lib;
    QString m_password;
    std::atomic<bool> m_asked{false};
};

class OpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword, private RefCount
{
public:
    explicit OpenCallback(PasswordSource &password) : m_password(password) {}
    BW_COM_REFCOUNT

    HRESULT QueryInterface(const GUID &iid, void **object) override
    {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback) {
            *object = static_cast<IArchiveOpenCallback *>(this);
        } else if (iid == IID_ICryptoGetTextPassword) {
            *object = static_cast<ICryptoGetTextPassword *>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    HRESULT SetTotal(const std::uint64_t *, const std::uint64_t *) override { return S_OK; }
    HRESULT SetCompleted(const std::uint64_t *, const std::uint64_t *) override { return S_OK; }
    HRESULT CryptoGetTextPassword(BSTR *password) override { return m_password.answer(password); }

private:
    PasswordSource &m_password;
};

QString OperationResultText(std::int32_t result, bool encrypted)
{
    switch (result) {
    case kUnsupportedMethod:
        return QStringLiteral("Unsupported compression method");
    case kDataError:
        return encrypted ? QStringLiteral("Data error in encrypted file (wrong password?)")
                         : QStringLiteral("Data error");
    case kCRCError:
        return encrypted ? QStringLiteral("CRC error in encrypted file (wrong password?)")
                         : QStringLiteral("CRC error");
    case kUnavailable:
        return QStringLiteral("Unavailable data");
    case kUnexpectedEnd:
        return QStringLiteral("Unexpected end of data");
    case kDataAfterEnd:
        return QStringLiteral("There are some data after the end of the payload data");
    case kIsNotArc:
        return QStringLiteral("Is not archive");
    case kHeadersError:
        return QStringLiteral("Headers error");
    case kWrongPassword:
        return QStringLiteral("Wrong password");
    default:
        return QStringLiteral("Extraction failed (result %1)").arg(result);
    }
}

QString ArchiveErrorText(std::uint32_t flags)
{
    if (flags & kErrorIsNotArc) return QStringLiteral("Is not archive");
    if (flags & kErrorEncryptedHeaders)
        return QStringLiteral("Headers error in encrypted archive (wrong password?)");
    if (flags & kErrorHeaders) return QStringLiteral("Headers error");
    if (flags & kErrorUnavailableStart) return QStringLiteral("Unavailable start of archive");
    if (flags & kErrorUnconfirmedStart) return QStringLiteral("Unconfirmed start of archive");
    if (flags & kErrorUnexpectedEnd) return QStringLiteral("Unexpected end of archive");
    if (flags & kErrorUnsupportedFeature) return QStringLiteral("Unsupported feature");
    if (flags & kErrorUnsupportedMethod) return QStringLiteral("Unsupported compression method");
    if (flags & kErrorData) return QStringLiteral("Data error");
    if (flags & kErrorCrc) return QStringLiteral("CRC error");
    return QStringLiteral("Archive error (flags 0x%1)").arg(flags, 0, 16);
}

// What the extractor needs to know of one item before writing it.
struct ItemInfo
{
    QString rawPath;
    bool isDir = false;
    bool isLink = false;
    bool isAnti = false;
    bool encrypted = false;
    std::optional<std::uint64_t> storedSize;
};

bool ModeIsLink(std::uint32_t mode)
{
    return (mode & S_IFMT) == S_IFLNK;
}

ItemInfo ReadItem(const SevenZipLibrary &lib, IInArchive *archive, std::uint32_t index)
{
    ItemInfo info;
    auto get = [&](PROPID id, PropVariant &value) { return archive->GetProperty(index, id, value.ptr()); };
    {
        PropVariant v(lib);
        if (get(kpidPath, v) == S_OK) info.rawPath = v.toString();
    }
    {
        PropVariant v(lib);
        if (get(kpidIsDir, v) == S_OK) info.isDir = v.toBool();
    }
    {
        PropVariant v(lib);
        bool ok = false;
        if (get(kpidSize, v) == S_OK) {
            const std::uint64_t size = v.toUInt64(&ok);
            if (ok) info.storedSize = size;
        }
    }
    {
        PropVariant v(lib);
        if (get(kpidIsAnti, v) == S_OK) info.isAnti = v.toBool();
    }
    {
        PropVariant v(lib);
        if (get(kpidEncrypted, v) == S_OK) info.encrypted = v.toBool();
    }
    // Links of every kind: a link target, a hard link, or a Unix mode that
    // says "symbolic link" (tar keeps it as such, zip in the high half of
    // the attributes with the Unix-extension bit).
    for (PROPID id : {kpidSymLink, kpidHardLink}) {
        PropVariant v(lib);
        if (get(id, v) == S_OK && !v.toString().isEmpty()) info.isLink = true;
    }
    {
        PropVariant v(lib);
        bool ok = false;
        if (get(kpidPosixAttrib, v) == S_OK) {
            const auto mode = static_cast<std::uint32_t>(v.toUInt64(&ok));
            if (ok && ModeIsLink(mode)) info.isLink = true;
        }
    }
    {
        PropVariant v(lib);
        bool ok = false;
        if (get(kpidAttrib, v) == S_OK) {
            const auto attrib = static_cast<std::uint32_t>(v.toUInt64(&ok));
            constexpr std::uint32_t kUnixExtension = 0x8000;
            if (ok && (attrib & kUnixExtension) && ModeIsLink(attrib >> 16)) info.isLink = true;
        }
    }
    return info;
}

class ExtractCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword, private RefCount
{
public:
    ExtractCallback(const SevenZipLibrary &lib, IInArchive *archive, const SafeDestination &destination,
                    QString defaultName, PasswordSource &password, ItemLimits limits,
                    std::vector<ExtractedItem> &items)
        : m_lib(lib), m_archive(archive), m_destination(destination), m_defaultName(std::move(defaultName)),
          m_password(password), m_limits(limits), m_items(items)
    {
    }
    BW_COM_REFCOUNT

    HRESULT QueryInterface(const GUID &iid, void **object) override
    {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IProgress || iid == IID_IArchiveExtractCallback) {
            *object = static_cast<IArchiveExtractCallback *>(this);
        } else if (iid == IID_ICryptoGetTextPassword) {
            *object = static_cast<ICryptoGetTextPassword *>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    HRESULT SetTotal(std::uint64_t) override { return S_OK; }
    HRESULT SetCompleted(const std::uint64_t *) override { return S_OK; }
    HRESULT PrepareOperation(std::int32_t) override { return S_OK; }
    HRESULT CryptoGetTextPassword(BSTR *password) override { return m_password.answer(password); }

    HRESULT GetStream(std::uint32_t index, ISequentialOutStream **outStream, std::int32_t askMode) override
    {
        if (!outStream) return E_POINTER;
        *outStream = nullptr;
        // Library frames cannot carry our exceptions: keep the first failure
        // and stop the extraction.
        try {
            finishCurrent(std::nullopt);
            if (index >= m_items.size()) return S_OK;
            // Damaged items are offered in test mode; remember them so their
            // result can name them.
            const ItemInfo info = ReadItem(m_lib, m_archive, index);
            m_currentIndex = index;
            m_currentEncrypted = info.encrypted;
            if (askMode != kExtract) return S_OK;
            std::optional<QStringList> components = NormaliseItemPath(info.rawPath);
            const QString shown = info.rawPath;
            if (!components) throw ESevenZipError(QStringLiteral("Unsafe path refused: %1").arg(shown));
            if (info.isLink) throw ESevenZipError(QStringLiteral("Link refused: %1").arg(shown));
            if (components->isEmpty()) {
                if (info.isDir) return S_OK; // the destination itself
                components = QStringList{m_defaultName};
            }
            ExtractedItem &item = m_items[index];
            item.path = components->join(QLatin1Char('/'));
            item.isDir = info.isDir;
            item.size = info.storedSize.value_or(0);
            if (info.isAnti) return S_OK; // a deletion marker of an update, nothing to write
            if (info.isDir) {
                m_destination.makeFolders(*components);
                return S_OK;
            }
            m_current = std::shared_ptr<PendingFile>(m_destination.createFile(*components));
            *outStream = new OutFileStream(m_current, item.path, m_limits.forItem(info.storedSize),
                                           m_limits.overflowText(item.path, info.storedSize), m_errors);
            return S_OK;
        } catch (const ESevenZipError &error) {
            record(error);
        } catch (const std::exception &error) {
            record(ESevenZipError(QString::fromLocal8Bit(error.what())));
        }
        return E_ABORT;
    }

    HRESULT SetOperationResult(std::int32_t result) override
    {
        try {
            finishCurrent(result);
            return S_OK;
        } catch (const ESevenZipError &error) {
            record(error);
        }
        return E_ABORT;
    }

    // Anything left open when the library returns was never confirmed.
    void abandon()
    {
        if (m_current) m_current->discard();
        m_current.reset();
    }

    std::optional<ESevenZipError> error() const { return m_errors->get(); }
    std::uint32_t confirmedFiles() const { return m_confirmed; }

private:
    void record(const ESevenZipError &error) { m_errors->record(error); }

    // Settles the file being written: kept on kOK, dropped otherwise.
    void finishCurrent(std::optional<std::int32_t> result)
    {
        if (!m_current) {
            if (result && *result != kOK && m_currentIndex < m_items.size())
                throw ESevenZipError(QStringLiteral("%1: %2").arg(
                    OperationResultText(*result, m_currentEncrypted), m_items[m_currentIndex].path));
            if (result && *result != kOK) throw ESevenZipError(OperationResultText(*result, false));
            return;
        }
        std::shared_ptr<PendingFile> file = std::move(m_current);
        m_current.reset();
        ExtractedItem &item = m_items[m_currentIndex];
        if (!result) {
            file->discard();
            throw ESevenZipError(QStringLiteral("Item not finished: %1").arg(item.path));
        }
        if (*result != kOK) {
            file->discard();
            throw ESevenZipError(
                QStringLiteral("%1: %2").arg(OperationResultText(*result, m_currentEncrypted), item.path));
        }
        file->commit();
        item.size = file->bytesWritten();
        ++m_confirmed;
    }

    const SevenZipLibrary &m_lib;
    IInArchive *m_archive;
    const SafeDestination &m_destination;
    QString m_defaultName;
    PasswordSource &m_password;
    ItemLimits m_limits;
    std::vector<ExtractedItem> &m_items;
    std::shared_ptr<PendingFile> m_current;
    std::uint32_t m_currentIndex = UINT32_MAX;
    bool m_currentEncrypted = false;
    std::uint32_t m_confirmed = 0;
    std::shared_ptr<FirstError> m_errors = std::make_shared<FirstError>();
};

void CheckArchiveErrors(const SevenZipLibrary &lib, IInArchive *archive)
{
    PropVariant flags(lib);
    bool ok = false;
    if (archive->GetArchiveProperty(kpidErrorFlags, flags.ptr()) != S_OK) return;
    // Trailing data after a complete archive is only a warning.
    const auto value = static_cast<std::uint32_t>(flags.toUInt64(&ok)) & ~std::uint32_t(kErrorDataAfterEnd);
    if (ok && value != 0) throw ESevenZipError(ArchiveErrorText(value));
}

// Refuses before anything is written when the declared sizes cannot fit,
// each file rounded up to whole blocks as the file system stores it.
void CheckFreeSpace(const SafeDestination &destination, const QString &shownPath,
                    const std::vector<std::uint64_t> &sizes)
{
    const std::optional<SafeDestination::Space> space = destination.freeSpace();
    if (!space) return;
    std::uint64_t needed = 0;
    for (std::uint64_t size : sizes) {
        const std::uint64_t blocks = size / space->blockSize + (size % space->blockSize ? 1 : 0);
        if (blocks > (UINT64_MAX - needed) / space->blockSize) {
            needed = UINT64_MAX;
            break;
        }
        needed += blocks * space->blockSize;
    }
    if (needed > space->available)
        throw Exception(QStringLiteral("Not enough free space in %1: %2 bytes needed, %3 bytes free")
                            .arg(shownPath)
                            .arg(needed)
                            .arg(space->available));
}

} // namespace

QString ArchiveExtractor::DefaultItemName(const QString &archivePath)
{
    const QString name = QFileInfo(archivePath).fileName();
    const QString stem = name.left(name.size() - ExtensionOf(name).size());
    return stem.isEmpty() ? QStringLiteral("[Content]") : stem;
}

std::vector<ExtractedItem> ArchiveExtractor::extract(const ExtractOptions &options) const
{
    SafeDestination destination(options.destination);

    UniqueFd fd(::open(QFile::encodeName(options.archivePath).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        throw ESevenZipError(QStringLiteral("Cannot open %1: %2")
                                 .arg(options.archivePath, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat archiveStat;
    ItemLimits limits;
    limits.sizesExact = DeclaresExactSizes(options.formatId);
    if (::fstat(fd.get(), &archiveStat) == 0)
        limits.archiveSize = static_cast<std::uint64_t>(archiveStat.st_size);

    ComPtr<IInArchive> archive(m_lib.createArchive(options.formatId));
    PasswordSource password(m_lib, options.password);
    ComPtr<InFileStream> stream(new InFileStream(std::move(fd)));
    ComPtr<OpenCallback> openCallback(new OpenCallback(password));

    // Only S_OK is an opened archive; S_FALSE means "not this format".
    const std::uint64_t maxCheckStart = 1u << 23;
    const HRESULT opened = archive->Open(stream.get(), &maxCheckStart, openCallback.get());
    if (opened != S_OK) {
        if (password.asked())
            throw ESevenZipError(QStringLiteral("Cannot open encrypted archive (wrong password?): %1")
                                     .arg(options.archivePath));
        if (opened == S_FALSE)
            throw ESevenZipError(
                QStringLiteral("Cannot open the file as archive: %1").arg(options.archivePath));
        throw ESevenZipError(
            QStringLiteral("Cannot open archive %1 (%2)").arg(options.archivePath, HResultText(opened)));
    }
    struct Closer
    {
        IInArchive *archive;
        ~Closer() { archive->Close(); }
    } closer{archive.get()};
    CheckArchiveErrors(m_lib, archive.get());

    std::uint32_t count = 0;
    const HRESULT counted = archive->GetNumberOfItems(&count);
    if (counted != S_OK)
        throw ESevenZipError(QStringLiteral("Cannot list archive (%1)").arg(HResultText(counted)));

    // The listing comes from the archive; extraction then fills in what was
    // actually written.
    const QString defaultName = DefaultItemName(options.archivePath);
    std::vector<ExtractedItem> items(count);
    std::vector<std::uint64_t> declaredSizes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ItemInfo info = ReadItem(m_lib, archive.get(), i);
        if (!info.isDir && !info.isAnti && info.storedSize) declaredSizes.push_back(*info.storedSize);
        const std::optional<QStringList> components = NormaliseItemPath(info.rawPath);
        ExtractedItem &item = items[i];
        item.isDir = info.isDir;
        item.size = info.storedSize.value_or(0);
        item.path = components ? components->join(QLatin1Char('/')) : info.rawPath;
        if (item.path.isEmpty() && !item.isDir) item.path = defaultName;
    }
    CheckFreeSpace(destination, options.destination, declaredSizes);
    ComPtr<ExtractCallback> callback(
        new ExtractCallback(m_lib, archive.get(), destination, defaultName, password, limits, items));
    const HRESULT extracted = archive->Extract(nullptr, 0xFFFFFFFFu, 0, callback.get());
    callback->abandon();
    if (callback->error()) throw *callback->error();
    if (extracted != S_OK)
        throw ESevenZipError(QStringLiteral("Extraction failed (%1)").arg(HResultText(extracted)));
    CheckArchiveErrors(m_lib, archive.get());
    return items;
}

} // namespace bw7z
