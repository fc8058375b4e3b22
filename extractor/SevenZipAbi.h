/*
 * Mirrors the format library's binary interface as plain C++ declarations: integer aliases and
 * result codes, a 16-byte GUID with equality and two builders that fill in format and interface
 * numbers, the tagged PROPVARIANT, enumerations for property ids, error flags and modes, and
 * abstract interface structs. A caller obtains an IInArchive through the CreateObjectFunc resolved
 * from the library and reads items through GetProperty. Its own objects implementing the stream
 * and callback interfaces are handed to Open and Extract, and the library calls back into them
 * through these same slot layouts.
 */
#pragma once
// The COM-style binary interface of 7-Zip's format library (7z.so) as it is
// laid out on Linux/x86-64 by 7-Zip 23 and later: IUnknown has no virtual
// destructor (the library says so through GetModuleProp), wchar_t is 4 bytes,
// HRESULT is 32-bit, and a PROPVARIANT is a 16-bit type tag, three reserved
// 16-bit words and an 8-byte value. Only what the extractor calls is declared;
// the order of virtual methods is the ABI and must not change.
#include <cstdint>

namespace bw7z::abi {

using HRESULT = std::int32_t;
using PROPID = std::uint32_t;
using VARTYPE = std::uint16_t;
using OLECHAR = wchar_t;
using BSTR = OLECHAR *;

// Every BSTR the library returns or receives is read as wchar_t units, so a target with 2-byte
// wchar_t would misread each string; the build fails here instead of at run time.
static_assert(sizeof(wchar_t) == 4, "7z.so on Linux uses 4-byte wide characters");

// The two success codes are 0 and 1, while every failure code below has its top bit set and is
// therefore negative as a signed 32-bit value.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NEGATIVE_SEEK = static_cast<HRESULT>(0x80070083u);

// Field sizes 4 + 2 + 2 + 8 add up to 16 bytes with no padding, matching the library's in-memory
// identifier, which the static_assert below enforces.
struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

// Two identifiers are equal only when all three leading fields match and each of the eight
// trailing bytes matches.
inline bool operator==(const GUID &a, const GUID &b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// Format handlers: {23170F69-40C1-278A-1000-000110xx0000}.
constexpr GUID HandlerClassId(std::uint8_t formatId)
{
    // formatId lands in the sixth byte of Data4; for example HandlerClassId(0x07) yields Data4 {10
    // 00 00 01 10 07 00 00}.
    return {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, formatId, 0x00, 0x00}};
}

// Library interfaces: {23170F69-40C1-278A-0000-00yy00xx0000}.
constexpr GUID InterfaceId(std::uint8_t group, std::uint8_t id)
{
    // group lands in the fourth byte of Data4 and id in the sixth, so IID_IInArchive below,
    // InterfaceId(0x06, 0x60), has Data4 {00 00 00 06 00 60 00 00}.
    return {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, id, 0x00, 0x00}};
}

// IUnknown keeps its standard identifier, which InterfaceId cannot produce, so it is spelled out
// in full.
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_IProgress = InterfaceId(0x00, 0x05);
constexpr GUID IID_ISequentialInStream = InterfaceId(0x03, 0x01);
constexpr GUID IID_ISequentialOutStream = InterfaceId(0x03, 0x02);
constexpr GUID IID_IInStream = InterfaceId(0x03, 0x03);
constexpr GUID IID_ICryptoGetTextPassword = InterfaceId(0x05, 0x10);
constexpr GUID IID_IArchiveOpenCallback = InterfaceId(0x06, 0x10);
constexpr GUID IID_IArchiveExtractCallback = InterfaceId(0x06, 0x20);
constexpr GUID IID_IInArchive = InterfaceId(0x06, 0x60);

// Only the tags that PropVariant's conversions and Load's module-property check inspect; a variant
// carrying any other tag is treated as unconvertible by those readers.
enum VarType : VARTYPE
{
    VT_EMPTY = 0,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UI4 = 19,
    VT_UI8 = 21,
};

// The 2-byte tag plus three 2-byte reserved words put the union at offset 8, and its 8-byte
// members bring the total to 16; which union member is valid depends only on vt.
struct PROPVARIANT
{
    VARTYPE vt;
    std::uint16_t wReserved1;
    std::uint16_t wReserved2;
    std::uint16_t wReserved3;
    union {
        std::uint32_t ulVal;
        std::uint64_t uhVal;
        std::int16_t boolVal; // VARIANT_BOOL: -1 true, 0 false
        BSTR bstrVal;
    };
};
static_assert(sizeof(PROPVARIANT) == 16);

// Item and archive property ids.
enum PropId : PROPID
{
    kpidPath = 3,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidAttrib = 9,
    kpidEncrypted = 15,
    kpidIsAnti = 21,
    kpidPosixAttrib = 53,
    kpidSymLink = 54,
    kpidErrorFlags = 71,
    kpidHardLink = 90,
};

// Archive-level error flags (kpidErrorFlags).
enum ErrorFlag : std::uint32_t
{
    // Each flag is a separate bit, so one kpidErrorFlags value can report several at once; headers
    // and CRC errors together give 0x402.
    kErrorIsNotArc = 1u << 0,
    kErrorHeaders = 1u << 1,
    kErrorEncryptedHeaders = 1u << 2,
    kErrorUnavailableStart = 1u << 3,
    kErrorUnconfirmedStart = 1u << 4,
    kErrorUnexpectedEnd = 1u << 5,
    kErrorDataAfterEnd = 1u << 6,
    kErrorUnsupportedFeature = 1u << 7,
    kErrorUnsupportedMethod = 1u << 8,
    kErrorData = 1u << 9,
    kErrorCrc = 1u << 10,
};

// GetModuleProp ids and the interface-type answer this code is written for.
constexpr PROPID kModulePropInterfaceType = 0;
constexpr PROPID kModulePropVersion = 1;
// Load compares the interface-type answer with this value and refuses the library on any other
// answer.
constexpr std::uint32_t kInterfaceTypeNoVirtualDestructor = 0;

// Passed as askExtractMode to GetStream and PrepareOperation, telling the callback whether the
// item is to be written out, only tested, or skipped.
enum AskMode : std::int32_t
{
    kExtract = 0,
    kTest = 1,
    kSkip = 2
};

// kOK is the only success value; each of the others names the kind of failure for the item just
// processed.
enum OperationResult : std::int32_t
{
    kOK = 0,
    kUnsupportedMethod = 1,
    kDataError = 2,
    kCRCError = 3,
    kUnavailable = 4,
    kUnexpectedEnd = 5,
    kDataAfterEnd = 6,
    kIsNotArc = 7,
    kHeadersError = 8,
    kWrongPassword = 9,
};

// The values 0, 1 and 2 match SEEK_SET, SEEK_CUR and SEEK_END and are passed as the origin of
// IInStream::Seek.
enum SeekOrigin : std::uint32_t
{
    kSeekSet = 0,
    kSeekCur = 1,
    kSeekEnd = 2
};

// These three methods must stay first and in this order, because every derived interface's slots
// follow them. The destructor is protected and non-virtual, so it adds no slot and objects cannot
// be deleted through these pointers; lifetime is managed through AddRef and Release.
struct IUnknown
{
    virtual HRESULT QueryInterface(const GUID &iid, void **object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct ISequentialInStream : IUnknown
{
    virtual HRESULT Read(void *data, std::uint32_t size, std::uint32_t *processedSize) = 0;

protected:
    ~ISequentialInStream() = default;
};

// Seek follows Read in the vtable, so an IInStream can be passed wherever a sequential stream is
// expected.
struct IInStream : ISequentialInStream
{
    virtual HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t *newPosition) = 0;

protected:
    ~IInStream() = default;
};

struct ISequentialOutStream : IUnknown
{
    virtual HRESULT Write(const void *data, std::uint32_t size, std::uint32_t *processedSize) = 0;

protected:
    ~ISequentialOutStream() = default;
};

struct IProgress : IUnknown
{
    virtual HRESULT SetTotal(std::uint64_t total) = 0;
    virtual HRESULT SetCompleted(const std::uint64_t *completed) = 0;

protected:
    ~IProgress() = default;
};

struct IArchiveOpenCallback : IUnknown
{
    virtual HRESULT SetTotal(const std::uint64_t *files, const std::uint64_t *bytes) = 0;
    virtual HRESULT SetCompleted(const std::uint64_t *files, const std::uint64_t *bytes) = 0;

protected:
    ~IArchiveOpenCallback() = default;
};

// IProgress's SetTotal and SetCompleted come before the three methods here, so an implementation
// fills five slots after IUnknown's, in that order.
struct IArchiveExtractCallback : IProgress
{
    virtual HRESULT GetStream(std::uint32_t index, ISequentialOutStream **outStream,
                              std::int32_t askExtractMode) = 0;
    virtual HRESULT PrepareOperation(std::int32_t askExtractMode) = 0;
    virtual HRESULT SetOperationResult(std::int32_t result) = 0;

protected:
    ~IArchiveExtractCallback() = default;
};

struct ICryptoGetTextPassword : IUnknown
{
    virtual HRESULT CryptoGetTextPassword(BSTR *password) = 0;

protected:
    ~ICryptoGetTextPassword() = default;
};

// Every method is declared, including those for property enumeration, because each slot's position
// depends on all earlier ones; dropping GetArchiveProperty, for example, would shift the four info
// methods after it.
struct IInArchive : IUnknown
{
    virtual HRESULT Open(IInStream *stream, const std::uint64_t *maxCheckStartPosition,
                         IArchiveOpenCallback *openCallback) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetNumberOfItems(std::uint32_t *numItems) = 0;
    virtual HRESULT GetProperty(std::uint32_t index, PROPID propId, PROPVARIANT *value) = 0;
    virtual HRESULT Extract(const std::uint32_t *indices, std::uint32_t numItems, std::int32_t testMode,
                            IArchiveExtractCallback *extractCallback) = 0;
    virtual HRESULT GetArchiveProperty(PROPID propId, PROPVARIANT *value) = 0;
    virtual HRESULT GetNumberOfProperties(std::uint32_t *numProps) = 0;
    virtual HRESULT GetPropertyInfo(std::uint32_t index, BSTR *name, PROPID *propId, VARTYPE *varType) = 0;
    virtual HRESULT GetNumberOfArchiveProperties(std::uint32_t *numProps) = 0;
    virtual HRESULT GetArchivePropertyInfo(std::uint32_t index, BSTR *name, PROPID *propId,
                                           VARTYPE *varType) = 0;

protected:
    ~IInArchive() = default;
};

// Exported entry points.
using CreateObjectFunc = HRESULT (*)(const GUID *classId, const GUID *iid, void **object);
using GetModulePropFunc = HRESULT (*)(PROPID propId, PROPVARIANT *value);
using SysAllocStringFunc = BSTR (*)(const OLECHAR *text);
using SysFreeStringFunc = void (*)(BSTR text);
using VariantClearFunc = HRESULT (*)(PROPVARIANT *value);

} // namespace bw7z::abi
