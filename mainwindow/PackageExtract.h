#pragma once
// Unpacking of downloaded packages for the association helper, through
// 7-Zip's format library.
#include <QString>

// Writes every item of archive below destination (an existing folder); the
// format follows the archive's extension. False, with the reason in the
// error log, when the format is unknown, the library cannot be loaded or an
// item cannot be written safely.
bool ExtractPackageArchive(const QString &archive, const QString &destination);
