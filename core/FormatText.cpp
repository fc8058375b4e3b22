#include "FormatText.h"

#include <QLocale>
#include <vector>

QString FormatArg::text() const
{
    switch (m_kind) {
    case Kind::Text:
        return m_text;
    case Kind::Int:
        return QString::number(m_int);
    case Kind::UInt:
        return QString::number(m_uint);
    case Kind::Real:
        return QString::number(m_real, 'g', 15);
    }
    return {};
}

qint64 FormatArg::toInt() const
{
    switch (m_kind) {
    case Kind::Int:
        return m_int;
    case Kind::UInt:
        return qint64(m_uint);
    case Kind::Real:
        return qint64(m_real);
    case Kind::Text:
        return m_text.toLongLong();
    }
    return 0;
}

double FormatArg::toReal() const
{
    switch (m_kind) {
    case Kind::Int:
        return double(m_int);
    case Kind::UInt:
        return double(m_uint);
    case Kind::Real:
        return m_real;
    case Kind::Text:
        return m_text.toDouble();
    }
    return 0;
}

QString FormatText(const QString &format, std::initializer_list<FormatArg> args)
{
    const std::vector<FormatArg> list(args);
    size_t next = 0;
    QString out;
    out.reserve(format.size() + 32);
    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != '%') {
            out += c;
            continue;
        }
        int j = i + 1;
        if (j < n && format.at(j) == '%') {
            out += '%';
            i = j;
            continue;
        }
        bool left = false, zero = false;
        while (j < n && (format.at(j) == '-' || format.at(j) == '0')) {
            (format.at(j) == '-' ? left : zero) = true;
            ++j;
        }
        int width = 0;
        while (j < n && format.at(j).isDigit())
            width = width * 10 + format.at(j++).digitValue();
        int precision = -1;
        if (j < n && format.at(j) == '.') {
            ++j;
            precision = 0;
            while (j < n && format.at(j).isDigit())
                precision = precision * 10 + format.at(j++).digitValue();
        }
        while (j < n && (format.at(j) == 'l' || format.at(j) == 'h' || format.at(j) == 'z'))
            ++j;
        if (j >= n) { // a lone '%' at the end stays as it is
            out += format.mid(i);
            break;
        }
        const QChar type = format.at(j).toLower();
        const FormatArg *arg = next < list.size() ? &list[next] : nullptr;
        QString piece;
        switch (type.unicode()) {
        case 's':
            piece = arg ? arg->text() : QString();
            if (precision >= 0) piece.truncate(precision);
            break;
        case 'd':
        case 'i':
            piece = arg ? QString::number(arg->toInt()) : QString();
            break;
        case 'u':
            piece = arg ? QString::number(quint64(arg->toInt())) : QString();
            break;
        case 'x':
            piece = arg ? QString::number(quint64(arg->toInt()), 16) : QString();
            if (format.at(j) == 'X') piece = piece.toUpper();
            break;
        case 'f':
            piece = arg ? QString::number(arg->toReal(), 'f', precision < 0 ? 2 : precision) : QString();
            break;
        case 'e':
            piece = arg ? QString::number(arg->toReal(), 'e', precision < 0 ? 6 : precision) : QString();
            break;
        case 'g':
            piece = arg ? QString::number(arg->toReal(), 'g', precision < 0 ? 15 : precision) : QString();
            break;
        case 'n': // number with thousands separators, as the C locale writes them
            piece =
                arg ? QLocale::c().toString(arg->toReal(), 'f', precision < 0 ? 2 : precision) : QString();
            break;
        default:
            // Not a specifier we know: keep the text as written.
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        ++next;
        if (piece.size() < width) {
            const QChar pad = (zero && !left && type != 's') ? QChar('0') : QChar(' ');
            if (left)
                piece = piece.leftJustified(width, ' ');
            else if (pad == '0' && piece.startsWith('-'))
                piece = '-' + piece.mid(1).rightJustified(width - 1, pad);
            else
                piece = piece.rightJustified(width, pad);
        }
        out += piece;
        i = j;
    }
    return out;
}

QString FormatText(const char *format, std::initializer_list<FormatArg> args)
{
    return FormatText(QString::fromUtf8(format), args);
}
