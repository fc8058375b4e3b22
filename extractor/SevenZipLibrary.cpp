/*
 * Loads the format library with dlopen from the first existing absolute candidate, resolves its
 * exported entry points, and rejects it unless GetModuleProp reports the no-virtual-destructor
 * layout; the version is read afterwards when the library offers it. A loaded SevenZipLibrary then
 * creates format handlers by class id and allocates strings through the library's own allocator.
 * PropVariant reads typed values out of variants the library filled. Every failure is raised as
 * ESevenZipError carrying the path or the HRESULT.
 */
#include "SevenZipLibrary.h"

#include "ExtractErrors.h"

#include <QFileInfo>

#include <dlfcn.h>

#include <string>

namespace bw7z {

// The unsigned cast prints failure codes as eight uppercase hex digits, so E_FAIL appears as
// 0x80004005 rather than a negative decimal.
QString HResultText(abi::HRESULT hr)
{
    return QString::asprintf("0x%08X", static_cast<unsigned>(hr));
}

QStringList SevenZipLibrary::DefaultCandidates(const QString &toolDir, const QString &systemPath)
{
    QStringList result;
    // Only absolute places: a library beside the tool or the system's copy,
    // never whatever happens to sit in the current directory.
    if (!toolDir.isEmpty() && QFileInfo(toolDir).isAbsolute()) result << toolDir + QStringLiteral("/7z.so");
    if (!systemPath.isEmpty() && QFileInfo(systemPath).isAbsolute()) result << systemPath;
    return result;
}

// isAbsolute is checked again, so relative paths passed directly are skipped, and so are folders;
// only existence is tested, and a file that then fails to load is not retried with the next
// candidate.
QString SevenZipLibrary::Find(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        QFileInfo info(candidate);
        if (info.isAbsolute() && info.isFile()) return candidate;
    }
    return {};
}

std::unique_ptr<SevenZipLibrary> SevenZipLibrary::Load(const QStringList &candidates)
{
    const QString path = Find(candidates);
    if (path.isEmpty()) throw ESevenZipError(QStringLiteral("Library 7z.so is missing"));

    // RTLD_NODELETE: handler threads may still be winding down when we drop
    // the handle, so the code must stay mapped.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        throw ESevenZipError(
            QStringLiteral("Cannot load %1: %2").arg(path, QString::fromLocal8Bit(dlerror())));

    std::unique_ptr<SevenZipLibrary> lib(new SevenZipLibrary);
    lib->m_path = path;
    lib->m_handle = handle;
    // A missing export aborts Load by throwing out of this lambda.
    auto resolve = [&](const char *name) {
        void *symbol = dlsym(handle, name);
        if (!symbol)
            throw ESevenZipError(QStringLiteral("%1 does not export %2").arg(path, QLatin1String(name)));
        return symbol;
    };
    lib->m_createObject = reinterpret_cast<abi::CreateObjectFunc>(resolve("CreateObject"));
    lib->m_sysAllocString = reinterpret_cast<abi::SysAllocStringFunc>(resolve("SysAllocString"));
    lib->m_sysFreeString = reinterpret_cast<abi::SysFreeStringFunc>(resolve("SysFreeString"));
    lib->m_variantClear = reinterpret_cast<abi::VariantClearFunc>(resolve("VariantClear"));

    // Builds with a virtual destructor in IUnknown (p7zip, older 7-Zip for
    // Linux) shift every method by two slots; refuse them rather than call
    // the wrong function. Those builds also lack GetModuleProp.
    auto getModuleProp = reinterpret_cast<abi::GetModulePropFunc>(dlsym(handle, "GetModuleProp"));
    if (!getModuleProp)
        throw ESevenZipError(QStringLiteral("%1 has an unsupported interface layout").arg(path));
    // Zeroed so that vt reads VT_EMPTY if GetModuleProp fails without writing it.
    abi::PROPVARIANT prop{};
    const abi::HRESULT hr = getModuleProp(abi::kModulePropInterfaceType, &prop);
    const bool layoutOk =
        hr == abi::S_OK && prop.vt == abi::VT_UI4 && prop.ulVal == abi::kInterfaceTypeNoVirtualDestructor;
    // Cleared before the check can throw, so the variant is released on both outcomes.
    lib->m_variantClear(&prop);
    if (!layoutOk) throw ESevenZipError(QStringLiteral("%1 has an unsupported interface layout").arg(path));
    // Reset so that nothing left from the first query can be read as the version answer.
    prop = {};
    // The version is optional: after a failure or a non-UI4 answer, m_version stays 0.
    if (getModuleProp(abi::kModulePropVersion, &prop) == abi::S_OK && prop.vt == abi::VT_UI4)
        lib->m_version = prop.ulVal;
    lib->m_variantClear(&prop);
    return lib;
}

abi::IInArchive *SevenZipLibrary::createArchive(std::uint8_t formatId) const
{
    const abi::GUID classId = abi::HandlerClassId(formatId);
    void *object = nullptr;
    const abi::HRESULT hr = m_createObject(&classId, &abi::IID_IInArchive, &object);
    // A failing HRESULT and a null object returned with S_OK both throw; in the second case the
    // message shows 0x00000000.
    if (hr != abi::S_OK || !object)
        throw ESevenZipError(QStringLiteral("CreateObject failed (%1)").arg(HResultText(hr)));
    return static_cast<abi::IInArchive *>(object);
}

abi::BSTR SevenZipLibrary::allocString(const QString &text) const
{
    // toStdWString gives 4-byte units here, matching OLECHAR; the temporary only has to live until
    // SysAllocString has copied it.
    const std::wstring wide = text.toStdWString();
    return m_sysAllocString(wide.c_str());
}

QString PropVariant::toString() const
{
    // A non-string tag and a null string both give an empty QString, so an absent value cannot be
    // told apart from an empty one.
    if (m_value.vt != abi::VT_BSTR || !m_value.bstrVal) return {};
    return QString::fromWCharArray(m_value.bstrVal);
}

bool PropVariant::toBool() const
{
    // Any nonzero boolVal counts as true, not only -1; any tag other than VT_BOOL gives false.
    return m_value.vt == abi::VT_BOOL && m_value.boolVal != 0;
}

std::uint64_t PropVariant::toUInt64(bool *ok) const
{
    // ok is set first and cleared only on the fall-through, so a return of 0 with ok true is a
    // real zero.
    if (ok) *ok = true;
    if (m_value.vt == abi::VT_UI8) return m_value.uhVal;
    if (m_value.vt == abi::VT_UI4) return m_value.ulVal;
    if (ok) *ok = false;
    return 0;
}

} // namespace bw7z
