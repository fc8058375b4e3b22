/*
 * Extracts one archive through 7-Zip's library. The format comes from the file's extension, and
 * the library is loaded from candidates built from the application folder and a system path.
 * Library exceptions and standard exceptions both end as a logged line and a false result.
 */
#include "PackageExtract.h"

#include "ArchiveExtractor.h"
#include "ArchiveFormats.h"
#include "ErrorLogUnit.h"
#include "ExtractErrors.h"
#include "SevenZipLibrary.h"
#include "WorkQueueUnit.h"

#include <QCoreApplication>

namespace {
const char SystemSevenZip[] = "/usr/lib/p7zip/7z.so";
}

bool ExtractPackageArchive(const QString &archive, const QString &destination)
{
    using namespace bw7z;
    const std::optional<std::uint8_t> format = FormatForExtension(ExtensionOf(archive));
    // An unknown extension is rejected before any library is loaded.
    if (!format) {
        ErrorLog().Log("[ExtractPackages] unsupported archive: %s", archive);
        return false;
    }
    try {
        const std::unique_ptr<SevenZipLibrary> library =
            SevenZipLibrary::Load(SevenZipLibrary::DefaultCandidates(QCoreApplication::applicationDirPath(),
                                                                     QLatin1String(SystemSevenZip)));
        ArchiveExtractor(*library).extract({archive, destination, *format, QString()});
        return true;
    } catch (const bw7z::Exception &e) {
        ErrorLog().Log("[ExtractPackages] %s", e.line());
        return false;
    } catch (const std::exception &e) {
        // For other standard exceptions, the exception's class name is logged before its message.
        ErrorLog().Log("[ExtractPackages] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
        return false;
    }
}
