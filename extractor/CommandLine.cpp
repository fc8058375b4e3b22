/*
 * Parses the tool's switches: each argument loses its first character, the rest goes into a
 * case-insensitively sorted list with case-only duplicates dropped, and named values are read from
 * that list, so the first-sorting entry for a name wins. The file and path values are then
 * unwrapped by Dequoted, while the compress flag is checked against the raw arguments.
 */
#include "CommandLine.h"

#include <algorithm>

namespace bw7z {

namespace {
QString ValueOf(const QStringList &sorted, QLatin1String name)
{
    for (const QString &entry : sorted) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // The name is the text before the first '=', so "file=a=b" gives "a=b"; an entry with no
        // '=' never matches.
        if (eq >= 0 && QStringView(entry).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return entry.mid(eq + 1);
    }
    return {};
}
} // namespace

QString Dequoted(const QString &text)
{
    const QChar quote(QLatin1Char('"'));
    if (!text.startsWith(quote)) return text;
    QString result;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i) == quote) {
            // A doubled quote stands for one, so "a""b" in quotes becomes a"b; text after the
            // closing quote is dropped.
            if (i + 1 < text.size() && text.at(i + 1) == quote) {
                result += quote;
                ++i;
                continue;
            }
            return result;
        }
        result += text.at(i);
    }
    return text; // no closing quote: taken as written
}

CommandLine CommandLine::Parse(const QStringList &arguments)
{
    QStringList sorted;
    for (const QString &argument : arguments) {
        const QString entry = argument.mid(1);
        auto at =
            std::lower_bound(sorted.begin(), sorted.end(), entry, [](const QString &a, const QString &b) {
                return a.compare(b, Qt::CaseInsensitive) < 0;
            });
        if (at != sorted.end() && at->compare(entry, Qt::CaseInsensitive) == 0) continue;
        sorted.insert(at, entry);
    }

    CommandLine result;
    result.password = ValueOf(sorted, QLatin1String("pass"));
    result.file = Dequoted(ValueOf(sorted, QLatin1String("file")));
    result.path = Dequoted(ValueOf(sorted, QLatin1String("path")));
    // Reads the raw arguments, so here the leading character must be '-' or '/', unlike the named
    // values, which take any first character.
    result.compress = std::any_of(arguments.begin(), arguments.end(), [](const QString &argument) {
        return (argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/'))) &&
               argument.mid(1).compare(QLatin1String("compress"), Qt::CaseInsensitive) == 0;
    });
    return result;
}

} // namespace bw7z
