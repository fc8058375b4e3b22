#pragma once
#include <QString>

#include <cstdint>
#include <optional>

namespace bw7z {

// The extension of a file name: from its last dot, dot included ("" when the
// name has no dot). A name that is only an extension (".zip") keeps it.
QString ExtensionOf(const QString &fileName);

// 7-Zip's format id for an extension, compared exactly and case-sensitively
// in table order; any extension starting with ".gz" means gzip.
std::optional<std::uint8_t> FormatForExtension(const QString &extension);

// Whether the sizes a format declares are the items' real sizes. gzip keeps
// only the size modulo 4 GiB, so a larger item legitimately outgrows it.
bool DeclaresExactSizes(std::uint8_t formatId);

} // namespace bw7z
