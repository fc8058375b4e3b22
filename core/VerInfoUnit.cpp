#include "VerInfoUnit.h"

#include "VersionInfo.h"

#include <QFile>
#include <cstring>
#include <elf.h>

namespace {

constexpr quint32 VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr quint32 VS_FF_DEBUG = 0x01;
constexpr quint32 VS_FF_PRERELEASE = 0x02;
constexpr quint32 VS_FF_PRIVATEBUILD = 0x08;
constexpr quint32 VS_FF_SPECIALBUILD = 0x20;

constexpr quint32 VersionMS = (quint32(BW_VERSION_MAJOR) << 16) | quint32(BW_VERSION_MINOR);
constexpr quint32 VersionLS = (quint32(BW_VERSION_PATCH) << 16) | quint32(BW_VERSION_BUILD);
static_assert(BW_VERSION_MAJOR >= 0 && BW_VERSION_MAJOR <= 0xFFFF && BW_VERSION_MINOR >= 0 &&
                  BW_VERSION_MINOR <= 0xFFFF && BW_VERSION_PATCH >= 0 && BW_VERSION_PATCH <= 0xFFFF &&
                  BW_VERSION_BUILD >= 0 && BW_VERSION_BUILD <= 0xFFFF,
              "the project version must be four numbers of 0..65535");

#ifdef NDEBUG
constexpr quint32 BuildFlags = 0;
#else
constexpr quint32 BuildFlags = VS_FF_DEBUG;
#endif

// The record itself, kept in its own section so a reader finds it by name.
__attribute__((section(".bwversion"), used)) const TFixedFileInfo g_versionRecord = {
    VS_FFI_SIGNATURE, 0x00010000, VersionMS, VersionLS, VersionMS, VersionLS, 0x3F,
    BuildFlags,       0x00040004, 1,         0,         0,         0};

// Returns the bytes of the named section of an ELF64 file; empty when the file
// is no ELF64 file or has no such section.
QByteArray ReadElfSection(const QString &fileName, const char *sectionName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    Elf64_Ehdr eh;
    if (f.read(reinterpret_cast<char *>(&eh), sizeof eh) != sizeof eh) return {};
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return {};
    const qint64 fileSize = f.size();
    auto readHeader = [&](int index, Elf64_Shdr &sh) {
        const qint64 pos = qint64(eh.e_shoff) + qint64(index) * qint64(sizeof sh);
        return pos > 0 && pos + qint64(sizeof sh) <= fileSize && f.seek(pos) &&
               f.read(reinterpret_cast<char *>(&sh), sizeof sh) == sizeof sh;
    };
    Elf64_Shdr strtab;
    if (!readHeader(eh.e_shstrndx, strtab) || strtab.sh_offset + strtab.sh_size > quint64(fileSize) ||
        strtab.sh_size > (1u << 24))
        return {};
    f.seek(qint64(strtab.sh_offset));
    const QByteArray names = f.read(qint64(strtab.sh_size));
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!readHeader(i, sh) || sh.sh_name >= quint64(names.size())) continue;
        if (std::strcmp(names.constData() + sh.sh_name, sectionName) != 0) continue;
        if (sh.sh_type == SHT_NOBITS || sh.sh_offset + sh.sh_size > quint64(fileSize) || sh.sh_size > 4096)
            return {};
        f.seek(qint64(sh.sh_offset));
        return f.read(qint64(sh.sh_size));
    }
    return {};
}

} // namespace

TVerInfoRes::TVerInfoRes(const QString &fileName) : m_fileName(fileName)
{
    // Keeps the record linked into every binary that reads versions.
    (void)&g_versionRecord;
    const QByteArray raw = ReadElfSection(fileName, ".bwversion");
    m_size = raw.size();
    if (m_size < 1) return;
    if (m_size < qint32(sizeof(TFixedFileInfo))) throw eNoFixeVerInfo("No fixed file info");
    std::memcpy(&m_fixed, raw.constData(), sizeof m_fixed);
    if (m_fixed.dwSignature != VS_FFI_SIGNATURE) throw EVerInfoError("No language info.");
    const quint32 flags = m_fixed.dwFileFlags & m_fixed.dwFileFlagsMask;
    if (flags & VS_FF_PRERELEASE) m_flags << QStringLiteral("Pre-release");
    if (flags & VS_FF_PRIVATEBUILD) m_flags << QStringLiteral("Private build");
    if (flags & VS_FF_SPECIALBUILD) m_flags << QStringLiteral("Special build");
    if (flags & VS_FF_DEBUG) m_flags << QStringLiteral("Debug Build");
}

QString TVerInfoRes::FileVersion() const
{
    if (m_size < 1) return {};
    return QStringLiteral("%1.%2.%3.%4")
        .arg(m_fixed.dwFileVersionMS >> 16)
        .arg(m_fixed.dwFileVersionMS & 0xFFFF)
        .arg(m_fixed.dwFileVersionLS >> 16)
        .arg(m_fixed.dwFileVersionLS & 0xFFFF);
}

QString TVerInfoRes::ProgramVersion()
{
    return QStringLiteral(BW_VERSION_TEXT);
}
