#pragma once
#include "SevenZipLibrary.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace bw7z {

struct ExtractedItem
{
    QString path; // relative, '/'-separated, as written below the destination
    bool isDir = false;
    std::uint64_t size = 0; // bytes written (the item's stored size if it was not written)
};

struct ExtractOptions
{
    QString archivePath;
    QString destination; // an existing folder
    std::uint8_t formatId = 0;
    QString password; // handed to the library when it asks; empty if none
};

// Opens one archive through a 7z.so format handler and writes every item
// below the destination. Refuses absolute paths, ".." components and links;
// writes each file under a temporary name and moves it into place only when
// the library reports the item as intact. Refuses up front (Exception) when
// the declared sizes do not fit the destination's free space, and stops an
// item that writes more than it declares or, with no declared size, far more
// than the archive's size could honestly hold. Any other failure throws
// ESevenZipError; files completed before it stay on disk.
class ArchiveExtractor
{
public:
    explicit ArchiveExtractor(const SevenZipLibrary &library) : m_lib(library) {}

    // All items in archive order, folders included.
    std::vector<ExtractedItem> extract(const ExtractOptions &options) const;

    // The name given to an item the format stores without one (bz2, lzma,
    // gzip without a name): the archive's file name less its extension.
    static QString DefaultItemName(const QString &archivePath);

private:
    const SevenZipLibrary &m_lib;
};

} // namespace bw7z
