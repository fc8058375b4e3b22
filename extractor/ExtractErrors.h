#pragma once
#include <QString>

#include <stdexcept>

namespace bw7z {

// The tool's own errors. The class name is part of the printed error line,
// "<class>: <message>", so callers can tell the tool's checks from library
// failures.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    virtual const char *className() const { return "Exception"; }
    const QString &message() const { return m_message; }
    QString line() const { return QString::fromLatin1(className()) + QStringLiteral(": ") + m_message; }

private:
    QString m_message;
};

// Failures of 7z.so or of the archive it reads: loading, creating the
// handler, opening, damaged or encrypted items, unsafe entries.
class ESevenZipError : public Exception
{
public:
    using Exception::Exception;
    const char *className() const override { return "ESevenZipError"; }
};

} // namespace bw7z
