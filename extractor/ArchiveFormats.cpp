/*
 * Maps an archive file name to a 7-Zip format id: ExtensionOf cuts the extension,
 * FormatForExtension looks it up in a fixed table with a gzip prefix rule as fallback, and
 * DeclaresExactSizes tells the extractor whether that format's stored sizes can be trusted.
 */
#include "ArchiveFormats.h"

#include <array>
#include <utility>

namespace bw7z {

namespace {
struct FormatEntry
{
    const char *extension;
    std::uint8_t id;
};

constexpr std::array<FormatEntry, 28> kExactFormats{{
    {".zip", 0x01},      {".bz2", 0x02}, {".rar", 0x03},  {".arj", 0x04},  {".z", 0x05},   {".lzh", 0x06},
    {".7z", 0x07},       {".cab", 0x08}, {".nsis", 0x09}, {".lzma", 0x0A}, {".pe", 0xDD},  {".elf", 0xDE},
    {".macho", 0xDF},    {".udf", 0xE0}, {".xar", 0xE1},  {".mub", 0xE2},  {".hfs", 0xE3}, {".dmg", 0xE4},
    {".compound", 0xE5}, {".wim", 0xE6}, {".iso", 0xE7},  {".bkf", 0xE8},  {".chm", 0xE9}, {".split", 0xEA},
    {".rpm", 0xEB},      {".deb", 0xEC}, {".cpio", 0xED}, {".tar", 0xEE},
}};
constexpr std::uint8_t kGzipId = 0xEF;
} // namespace

QString ExtensionOf(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder, so "dir.v2/readme" has no extension, while
    // "archive.tar.gz" yields ".gz".
    if (dot < 0 || dot < slash) return {};
    return fileName.mid(dot);
}

std::optional<std::uint8_t> FormatForExtension(const QString &extension)
{
    for (const FormatEntry &entry : kExactFormats) {
        if (extension == QLatin1String(entry.extension)) return entry.id;
    }
    // Tried only after every table entry misses, so ".gz", ".gzip" and ".gzx" all mean gzip.
    if (extension.startsWith(QLatin1String(".gz"))) return kGzipId;
    return std::nullopt;
}

bool DeclaresExactSizes(std::uint8_t formatId)
{
    return formatId != kGzipId;
}

} // namespace bw7z
