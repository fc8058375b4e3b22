#pragma once
// Protected files: the whole file is one package envelope around a
// compressed, enciphered payload. Writes are atomic (a temporary file renamed
// over the old one), and the file is readable by its owner only.
#include <QByteArray>
#include <QString>
#include <stdexcept>

// The file could not be read or written.
class EInOutError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TFileProtect
{
public:
    // False when the file does not exist. Otherwise appends the unpacked
    // content to stream; throws EInOutError when the file cannot be read and
    // EPackageError for a damaged payload.
    static bool LoadToStream(const QString &fileName, QByteArray &stream);
    // The unpacked content; empty when the file does not exist.
    static QByteArray LoadToString(const QString &fileName);
    // Nothing happens for an empty stream (an existing file stays as it is).
    // Otherwise packs the stream and replaces the file atomically with mode
    // 0600 (a file that already holds exactly this and is user-only is left
    // alone); throws EInOutError when it cannot, leaving the old file whole.
    static void SaveFromStream(const QString &fileName, const QByteArray &stream);
    // Writes data as it is, atomically, mode 0600.
    static void WriteFileAtomic(const QString &fileName, const QByteArray &data);
};

namespace FileProtectTesting {
// Called after the new content is written to the temporary file and before it
// replaces the old one; tests use it to stop a save half-way.
void SetBeforeCommitHook(void (*hook)());
} // namespace FileProtectTesting
