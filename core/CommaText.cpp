/*
 * Converts between a string list and one line of comma text. Join writes each item bare or, when
 * it holds a blank, control character, quote or comma, in quotes with inner quotes doubled. Split
 * reads the text back item by item, taking quoted items up to their closing quote and bare items
 * up to a comma or blank, and stops at a NUL. For example, {"a b", "c"} joins to "a b" in quotes
 * followed by ,c and splits back into the same two items.
 */
#include "CommaText.h"

namespace {
constexpr QChar Quote = u'"';
constexpr QChar Delimiter = u',';

bool IsBlank(QChar c)
{
    // The range starts at 1, so NUL is not blank: Split stops at it rather than skipping it.
    return c.unicode() >= 1 && c.unicode() <= ' ';
}

bool NeedsQuotes(const QString &item)
{
    for (QChar c : item)
        if (c.unicode() <= ' ' || c == Quote || c == Delimiter) return true;
    return false;
}
} // namespace

namespace CommaText {
QString Join(const QStringList &items)
{
    // A lone empty item would otherwise read back as no item at all.
    if (items.size() == 1 && items.first().isEmpty()) return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) out += Delimiter;
        const QString &item = items[i];
        if (NeedsQuotes(item)) {
            QString quoted = item;
            // Inner quotes are doubled, so a"b is written as "a""b" inside its outer quotes.
            quoted.replace(Quote, QStringLiteral("\"\""));
            out += Quote + quoted + Quote;
        } else {
            out += item;
        }
    }
    return out;
}

QStringList Split(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && IsBlank(text[p]))
            ++p;
    };
    skipBlanks();
    // A NUL ends the text, and empty text gives an empty list.
    while (p < n && text[p] != QChar(0)) {
        QString item;
        if (text[p] == Quote) {
            ++p;
            while (p < n) {
                if (text[p] == Quote) {
                    // A doubled quote is one literal quote, while a single quote closes the item;
                    // with no closing quote, the item runs to the end of the text.
                    if (p + 1 < n && text[p + 1] == Quote) {
                        item += Quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const qsizetype start = p;
            // A bare item ends at any character up to a blank or at a comma, so a b reads as two
            // items.
            while (p < n && text[p].unicode() > ' ' && text[p] != Delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        items.append(item);
        skipBlanks();
        if (p < n && text[p] == Delimiter) {
            // A comma that is the last character adds an empty item, so "a," gives "a" and "".
            if (p + 1 >= n) items.append(QString());
            do
                ++p;
            while (p < n && IsBlank(text[p]));
        }
    }
    return items;
}
} // namespace CommaText
