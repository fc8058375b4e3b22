#pragma once
// Comma text: items separated by commas; an item holding a comma, a blank,
// a control character or a double quote is written in double quotes with its
// inner quotes doubled. Readers also take blanks between items as separators,
// so hand-edited text with spaces after the commas reads as expected.
#include <QString>
#include <QStringList>

namespace CommaText {
QString Join(const QStringList &items);
QStringList Split(const QString &text);
} // namespace CommaText
