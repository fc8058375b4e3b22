// bw7zip: extracts one archive into an existing folder through 7-Zip's format
// library, choosing the format by the archive's extension.
#include "ArchiveExtractor.h"
#include "ArchiveFormats.h"
#include "CommandLine.h"
#include "ExtractErrors.h"
#include "SevenZipLibrary.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#ifndef BW_7Z_SYSTEM_LIBRARY
// Compile-time default for the system copy of the library, tried after the copy beside the
// executable.
#define BW_7Z_SYSTEM_LIBRARY "/usr/lib/p7zip/7z.so"
#endif

namespace {

// Writes the UTF-8 bytes directly, so the output does not depend on the locale; results and errors
// alike go to stdout.
void PrintLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

QString ToolDir()
{
    // The real location of this executable, independent of the current
    // directory and of how the tool was started.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Empty when /proc/self/exe cannot be resolved, in which case DefaultCandidates leaves out the
    // location beside the tool.
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath();
}

int Run(const QStringList &arguments)
{
    using namespace bw7z;
    const QStringList candidates =
        SevenZipLibrary::DefaultCandidates(ToolDir(), QStringLiteral(BW_7Z_SYSTEM_LIBRARY));
    // Checked before the arguments, so a missing library is reported even for a bad command line;
    // Load later opens this same candidate list.
    if (SevenZipLibrary::Find(candidates).isEmpty())
        throw Exception(QStringLiteral("Library 7z.so is missing"));
    if (arguments.size() < 2)
        throw Exception(QStringLiteral("Insuffient number of parameters (%1)").arg(arguments.size()));

    const CommandLine command = CommandLine::Parse(arguments);
    const QFileInfo archive(command.file);
    if (command.file.isEmpty() || !archive.exists() || archive.isDir())
        throw Exception(QStringLiteral("File not found: %1").arg(command.file));
    if (command.path.isEmpty() || !QFileInfo(command.path).isDir())
        throw Exception(QStringLiteral("Path not found: %1").arg(command.path));
    const QString extension = ExtensionOf(command.file);
    const std::optional<std::uint8_t> format = FormatForExtension(extension);
    if (!format) throw Exception(QStringLiteral("Unsupported archive format: %1").arg(extension));

    // Compression returns success before the library is loaded, yet still only after the archive,
    // folder and extension checks above have passed.
    if (command.compress) {
        PrintLine(QStringLiteral("Compression not yet implemented"));
        return 0;
    }

    const std::unique_ptr<SevenZipLibrary> library = SevenZipLibrary::Load(candidates);
    ArchiveExtractor extractor(*library);
    const std::vector<ExtractedItem> items =
        extractor.extract({command.file, command.path, *format, command.password});
    // Folders are not printed by name but are still counted by items.size() in the total line
    // below.
    for (const ExtractedItem &item : items) {
        if (!item.isDir) PrintLine(QStringLiteral("%1 (%2 bytes)").arg(item.path).arg(item.size));
    }
    PrintLine(QStringLiteral("%1 file(s) extracted.").arg(items.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    // Stays 1 whenever Run throws, so every reported error ends with exit status 1.
    int code = 1;
    try {
        code = Run(arguments);
    } catch (const bw7z::Exception &error) {
        PrintLine(error.line());
    } catch (const std::exception &error) {
        PrintLine(QStringLiteral("Exception: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    // PrintLine writes through buffered stdio, so the output is flushed before the process
    // returns.
    std::fflush(stdout);
    return code;
}
