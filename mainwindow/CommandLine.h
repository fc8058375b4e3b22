#pragma once
// The program's command line: switches, the arguments handed to a running
// instance, and what each argument asks for.
#include <QString>
#include <QStringList>

// "-HIDE" or "/HIDE" in any letter case.
bool HasSwitch(const QStringList &args, const QString &name);

// Relative file paths made absolute against dir, so the running instance,
// whose working folder differs, finds them. Switches and links are kept.
QStringList AbsoluteArguments(const QStringList &args, const QString &dir);

enum class TArgumentKind
{
    None,
    TorrentFile,
    MagnetLink
};
// A torrent file when it contains ".torrent" (as written), else a magnet link
// when it contains "magnet:?xt=urn:btih:" in any case; text is the argument
// without its surrounding double quotes.
// A file:// URL naming a local file (no host or "localhost") is taken as its
// percent-decoded path; other file: URLs name nothing.
TArgumentKind ClassifyArgument(const QString &arg, QString &text);
// The absolute local path a file:// URL names, or empty.
QString LocalPathOfFileUrl(const QString &text);
QString RemoveQuotes(const QString &text);

// The files named by the shell's open macros, lines of the form
// [Open("<path>")]: the quoted path up to and including its last ".torrent"
// in any letter case. Other lines, lines without a quote and paths that are
// only ".torrent" name nothing.
QStringList DdeOpenPaths(const QStringList &lines);
