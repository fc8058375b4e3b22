#pragma once
#include <QString>
#include <QStringList>

namespace bw7z {

// The tool's arguments: each is one leading character (normally '-' or '/')
// and a name, with "=value" for file, path and pass.
struct CommandLine
{
    QString file;
    QString path;
    QString password;
    bool compress = false;

    // Names match case-insensitively. When a name comes twice, the argument
    // that sorts first (case-insensitively, without its leading character)
    // wins; arguments equal but for case count once.
    static CommandLine Parse(const QStringList &arguments);
};

// Strips one pair of enclosing double quotes, undoubling quotes inside.
QString Dequoted(const QString &text);

} // namespace bw7z
