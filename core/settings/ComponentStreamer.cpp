/*
 * Writes a QObject's stored, writable properties as a text block and reads such a block back into
 * an object of the same class. The block is a line "object Name: Class", then one "  name = value"
 * line per property, then "end". MetaStoredProperties builds the list of names, types and
 * read/write calls from Qt's meta-object system, and both Save and Load take either that list or
 * one from the caller. Only int, uchar, bool, float and QString values are written or parsed. Load
 * throws EReadError at the first malformed line, unknown property, or value that fails to parse or
 * write.
 */
#include "settings/ComponentStreamer.h"

#include <QMetaProperty>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <limits>

namespace {
// Lines end in CRLF on output; Load strips a trailing CR, so LF-only text reads back too.
const QByteArray Eol = QByteArrayLiteral("\r\n");

// Printable bytes go in single-quoted runs, with an inner quote doubled, and each control byte
// below 0x20 goes outside the quotes as #code. For example, a'b followed by a newline becomes
// 'a''b'#10. Bytes of multibyte UTF-8 are 0x80 or above, so they stay quoted as raw UTF-8.
QByteArray FormatText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    bool inQuotes = false;
    for (char ch : utf8) {
        const uchar c = uchar(ch);
        if (c < 0x20) {
            if (inQuotes) {
                out += '\'';
                inQuotes = false;
            }
            out += '#';
            out += QByteArray::number(c);
        } else {
            if (!inQuotes) {
                out += '\'';
                inQuotes = true;
            }
            if (c == '\'') out += '\'';
            out += ch;
        }
    }
    if (inQuotes) out += '\'';
    return out;
}

// Without a format argument, to_chars gives the shortest text that reads back as the same float,
// so ParseValue's from_chars returns exactly this value.
QByteArray FormatFloat(float f)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, f);
    return QByteArray(buf, res.ptr - buf);
}

// Inverse of FormatText: it joins quoted runs, where two quotes stand for one, with #code pieces
// into UTF-8. Any other character between pieces, an unclosed quote or an empty value fails.
bool ParseText(const QByteArray &value, QString &text)
{
    QByteArray utf8;
    qsizetype p = 0;
    const qsizetype n = value.size();
    if (n == 0) return false;
    while (p < n) {
        if (value[p] == '\'') {
            ++p;
            for (;;) {
                if (p >= n) return false; // no closing quote
                if (value[p] == '\'') {
                    if (p + 1 < n && value[p + 1] == '\'') {
                        utf8 += '\'';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                utf8 += value[p++];
            }
        } else if (value[p] == '#') {
            ++p;
            const qsizetype start = p;
            while (p < n && value[p] >= '0' && value[p] <= '9')
                ++p;
            bool ok = false;
            const uint code = value.mid(start, p - start).toUInt(&ok);
            // With no digits after #, toUInt fails on the empty text, so a bare # is rejected.
            // Codes below 0x80 become one byte, and higher codes become that code point's UTF-8,
            // e.g. #233 gives two bytes.
            if (!ok || p - start > 7 || code > 0x10FFFF) return false;
            if (code < 0x80)
                utf8 += char(code);
            else {
                const char32_t c = char32_t(code);
                utf8 += QString::fromUcs4(&c, 1).toUtf8();
            }
        } else {
            return false;
        }
    }
    text = QString::fromUtf8(utf8);
    return true;
}

// from_chars takes a leading minus but not a plus, so one plus is skipped first. The whole text
// must be consumed and the value must lie in [lo, hi]; "256" fails for uchar's 0..255.
bool ParseInteger(const QByteArray &value, qint64 lo, qint64 hi, qint64 &out)
{
    qint64 v = 0;
    const char *first = value.constData();
    const char *last = first + value.size();
    if (first != last && *first == '+') ++first;
    const auto res = std::from_chars(first, last, v);
    if (res.ec != std::errc() || res.ptr != last || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Builds a QVariant of exactly the property's type. Any type outside the five returns false, which
// Load reports as an invalid value.
bool ParseValue(const QByteArray &value, QMetaType type, QVariant &out)
{
    qint64 i = 0;
    switch (type.id()) {
    case QMetaType::Int:
        if (!ParseInteger(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), i))
            return false;
        out = QVariant::fromValue(qint32(i));
        return true;
    case QMetaType::UChar:
        if (!ParseInteger(value, 0, 255, i)) return false;
        out = QVariant::fromValue(uchar(i));
        return true;
    case QMetaType::Bool:
        // Only True and False are accepted, in any case, matching what FormatValue writes.
        if (value.compare("True", Qt::CaseInsensitive) == 0)
            out = true;
        else if (value.compare("False", Qt::CaseInsensitive) == 0)
            out = false;
        else
            return false;
        return true;
    case QMetaType::Float: {
        float f = 0;
        const auto res = std::from_chars(value.constData(), value.constData() + value.size(), f);
        if (res.ec != std::errc() || res.ptr != value.constData() + value.size()) return false;
        out = QVariant::fromValue(f);
        return true;
    }
    case QMetaType::QString: {
        QString s;
        if (!ParseText(value, s)) return false;
        out = s;
        return true;
    }
    default:
        return false;
    }
}

// Zero floats and empty strings are left out of the stream. Ints, uchars and bools are written
// even when zero, apart from the Tag check in Save.
bool IsWritten(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Float:
        return value.toFloat() != 0.0f;
    case QMetaType::QString:
        return !value.toString().isEmpty();
    default:
        return true;
    }
}

// The message starts with the component's class name, so the failing object can be identified.
[[noreturn]] void Fail(const QObject &component, const QByteArray &what)
{
    throw EReadError(
        QByteArray("Error reading " + QByteArray(component.metaObject()->className()) + ": " + what)
            .toStdString());
}
} // namespace

// An empty result marks a type this streamer cannot write, and Save skips it.
QByteArray TBinaryComponentStreamer::FormatValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
        return QByteArray::number(value.toInt());
    case QMetaType::UChar:
        return QByteArray::number(uint(value.value<uchar>()));
    case QMetaType::Bool:
        return value.toBool() ? "True" : "False";
    case QMetaType::Float:
        return FormatFloat(value.toFloat());
    case QMetaType::QString:
        return FormatText(value.toString());
    default:
        return {};
    }
}

// The read and write calls hold a pointer to the component, so the list is usable only while the
// component exists. Read-only or non-stored properties are left out.
TStoredProperties MetaStoredProperties(const QObject &component)
{
    // QObject's own objectName is handled as the name.
    TStoredProperties properties;
    const QMetaObject *meta = component.metaObject();
    QObject *target = const_cast<QObject *>(&component);
    // Counting starts past QObject's own properties, so objectName never appears as a property
    // line.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty prop = meta->property(i);
        if (!prop.isStored() || !prop.isWritable()) continue;
        properties.push_back({prop.name(), prop.metaType(), [prop, target] { return prop.read(target); },
                              [prop, target](const QVariant &value) { return prop.write(target, value); }});
    }
    return properties;
}

void TBinaryComponentStreamer::Save(const QObject &component, QByteArray &stream) const
{
    Save(component, MetaStoredProperties(component), stream);
}

void TBinaryComponentStreamer::Save(const QObject &component, const TStoredProperties &properties,
                                    QByteArray &stream) const
{
    QByteArray out = "object ";
    // The name and colon appear only when objectName is set; Load treats a head without a colon as
    // an unnamed object.
    if (!component.objectName().isEmpty()) out += component.objectName().toUtf8() + ": ";
    out += component.metaObject()->className();
    out += Eol;
    for (const TStoredProperty &prop : properties) {
        const QVariant value = prop.read();
        if (!IsWritten(value)) continue;
        // A property named Tag is dropped when it reads as zero.
        if (prop.name == "Tag" && value.toInt() == 0) continue;
        const QByteArray text = FormatValue(value);
        if (text.isEmpty()) continue;
        out += "  ";
        out += prop.name;
        out += " = ";
        out += text;
        out += Eol;
    }
    out += "end";
    out += Eol;
    // The block is built in a local buffer and appended, so what the stream already held stays in
    // front of it.
    stream += out;
}

QObject &TBinaryComponentStreamer::Load(const QByteArray &stream, QObject &component) const
{
    return Load(stream, component, MetaStoredProperties(component));
}

QObject &TBinaryComponentStreamer::Load(const QByteArray &stream, QObject &component,
                                        const TStoredProperties &properties) const
{
    const QMetaObject *meta = component.metaObject();
    QList<QByteArray> lines = stream.split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r')) line.chop(1);
    qsizetype at = 0;
    // Trims each line and skips blank ones, so indentation and empty lines do not matter.
    auto nextLine = [&]() -> std::optional<QByteArray> {
        while (at < lines.size()) {
            const QByteArray line = lines[at++].trimmed();
            if (!line.isEmpty()) return line;
        }
        return std::nullopt;
    };

    const std::optional<QByteArray> head = nextLine();
    if (!head || !head->startsWith("object ")) Fail(component, "Invalid stream format");
    QByteArray className = head->mid(7).trimmed();
    QByteArray name;
    if (const qsizetype colon = className.indexOf(':'); colon >= 0) {
        name = className.left(colon).trimmed();
        className = className.mid(colon + 1).trimmed();
    }
    // The class name must match exactly. An objectName is set only when the head gives one,
    // otherwise the current name stays.
    if (className != meta->className()) Fail(component, "The text holds a " + className);
    if (!name.isEmpty()) component.setObjectName(QString::fromUtf8(name));

    for (;;) {
        const std::optional<QByteArray> line = nextLine();
        if (!line) Fail(component, "Missing end");
        if (*line == "end") break;
        const qsizetype eq = line->indexOf('=');
        // Rejects lines with no '=' and lines with nothing before it.
        if (eq <= 0) Fail(component, "Invalid property line " + line->left(80));
        const QByteArray propName = line->left(eq).trimmed();
        const QByteArray value = line->mid(eq + 1).trimmed();
        // Properties absent from the stream keep their current values.
        const auto prop = std::find_if(properties.begin(), properties.end(),
                                       [&](const TStoredProperty &p) { return p.name == propName; });
        if (prop == properties.end()) Fail(component, "Property " + propName + " does not exist");
        QVariant parsed;
        // Lines before a failing one have already been written, so a failed load can leave the
        // component partly changed.
        if (!ParseValue(value, prop->type, parsed) || !prop->write(parsed))
            Fail(component, "Invalid property value of " + propName);
    }
    // Any non-blank line after end fails, so a stream holds exactly one component.
    if (nextLine()) Fail(component, "Text after end");
    return component;
}
