#pragma once
#include "SevenZipAbi.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace bw7z {

// 7-Zip's format library, loaded at run time from an absolute path. The
// library is never unloaded: its worker threads may outlive our last call.
class SevenZipLibrary
{
public:
    // Loads the first of `candidates` (absolute paths) that exists; throws
    // ESevenZipError when none can be loaded or its interface layout is not
    // the one declared in SevenZipAbi.h.
    static std::unique_ptr<SevenZipLibrary> Load(const QStringList &candidates);

    // The first existing file among `candidates`, or an empty string.
    static QString Find(const QStringList &candidates);

    // The places the tool looks, in order: beside the tool, then the system copy.
    static QStringList DefaultCandidates(const QString &toolDir, const QString &systemPath);

    const QString &path() const { return m_path; }
    std::uint32_t version() const { return m_version; }

    // Creates a format handler; throws ESevenZipError on failure.
    abi::IInArchive *createArchive(std::uint8_t formatId) const;

    // Strings and variants handed to or received from the library use its own
    // allocator, because the library frees what we give it.
    abi::BSTR allocString(const QString &text) const;
    void clearVariant(abi::PROPVARIANT &value) const { m_variantClear(&value); }

private:
    SevenZipLibrary() = default;

    QString m_path;
    void *m_handle = nullptr;
    std::uint32_t m_version = 0;
    abi::CreateObjectFunc m_createObject = nullptr;
    abi::SysAllocStringFunc m_sysAllocString = nullptr;
    abi::SysFreeStringFunc m_sysFreeString = nullptr;
    abi::VariantClearFunc m_variantClear = nullptr;
};

// A PROPVARIANT that is cleared through the library when it goes out of scope.
class PropVariant
{
public:
    explicit PropVariant(const SevenZipLibrary &lib) : m_lib(lib) { m_value = {}; }
    ~PropVariant() { m_lib.clearVariant(m_value); }
    PropVariant(const PropVariant &) = delete;
    PropVariant &operator=(const PropVariant &) = delete;

    abi::PROPVARIANT *ptr() { return &m_value; }
    const abi::PROPVARIANT &value() const { return m_value; }

    bool isEmpty() const { return m_value.vt == abi::VT_EMPTY; }
    QString toString() const;
    bool toBool() const;
    // Unsigned integer values of either width; `ok` false for other types.
    std::uint64_t toUInt64(bool *ok = nullptr) const;

private:
    const SevenZipLibrary &m_lib;
    abi::PROPVARIANT m_value;
};

QString HResultText(abi::HRESULT hr);

} // namespace bw7z
