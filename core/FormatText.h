#pragma once
// printf-style formatting for the program's fixed texts ("%s", "%d", "%.2f",
// "%x", "%u", "%%", with '-' and a width). Arguments are carried by value, so
// a wrong specifier gives a wrong text, never undefined behaviour.
#include <QString>
#include <initializer_list>
#include <type_traits>

class FormatArg
{
public:
    enum class Kind
    {
        Text,
        Int,
        UInt,
        Real
    };

    FormatArg(const QString &s) : m_kind(Kind::Text), m_text(s) {}
    FormatArg(const char *s) : m_kind(Kind::Text), m_text(QString::fromUtf8(s)) {}
    FormatArg(QLatin1String s) : m_kind(Kind::Text), m_text(s) {}
    FormatArg(const std::string &s) : m_kind(Kind::Text), m_text(QString::fromStdString(s)) {}
    FormatArg(bool b) : m_kind(Kind::Int), m_int(b ? 1 : 0) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FormatArg(T v) : m_kind(Kind::Int), m_int(qint64(v))
    {
    }
    template <
        typename T,
        std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T v) : m_kind(Kind::UInt), m_uint(quint64(v))
    {
    }
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : m_kind(Kind::Int), m_int(qint64(v))
    {
    }
    FormatArg(double v) : m_kind(Kind::Real), m_real(v) {}
    FormatArg(float v) : m_kind(Kind::Real), m_real(double(v)) {}

    Kind kind() const { return m_kind; }
    QString text() const;
    qint64 toInt() const;
    double toReal() const;

private:
    Kind m_kind;
    QString m_text;
    qint64 m_int = 0;
    quint64 m_uint = 0;
    double m_real = 0;
};

// Expands format with args in the C locale (fixed texts must not follow the
// user's locale). Missing arguments expand to nothing.
QString FormatText(const char *format, std::initializer_list<FormatArg> args);
QString FormatText(const QString &format, std::initializer_list<FormatArg> args);

template <typename... A> QString Format(const char *format, const A &...args)
{
    return FormatText(format, {FormatArg(args)...});
}
