#pragma once
// The component text of a settings object:
//   object <ClassName>
//     name = value
//   end
// one line per stored property (the object's Q_PROPERTYs after QObject's own,
// in declaration order), CR LF line ends, UTF-8. Integers, characters and
// Booleans are always written; a float only when it is not 0; a text only
// when it is not empty; `Tag` only when it is not 0 and the object name
// ("object <Name>: <ClassName>") only when it is set.
// Values: integers in decimal, True/False, floats in the C locale in their
// shortest round-trip form, texts in single quotes with '' for a quote and
// #nn for a character below 0x20 ('a'#13#10'b'), no line wrapping.
#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <functional>
#include <stdexcept>
#include <vector>

// The text cannot be read into the object (bad syntax, another class, an
// unknown property or a value of the wrong kind).
class EReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One stored value of a component, in the order the text holds them.
struct TStoredProperty
{
    QByteArray name;
    QMetaType type;
    std::function<QVariant()> read;
    // Takes a value of type; false when the component refuses it.
    std::function<bool(const QVariant &)> write;
};
using TStoredProperties = std::vector<TStoredProperty>;

// A component's stored, writable Q_PROPERTYs after QObject's own, in
// declaration order.
TStoredProperties MetaStoredProperties(const QObject &component);

class TComponentStreamer
{
public:
    virtual ~TComponentStreamer() = default;
    virtual void Save(const QObject &component, QByteArray &stream) const = 0;
    // Properties read before an error keep their new values.
    virtual QObject &Load(const QByteArray &stream, QObject &component) const = 0;
};

class TBinaryComponentStreamer : public TComponentStreamer
{
public:
    void Save(const QObject &component, QByteArray &stream) const override;
    QObject &Load(const QByteArray &stream, QObject &component) const override;
    // The same for a component whose stored values are properties.
    void Save(const QObject &component, const TStoredProperties &properties, QByteArray &stream) const;
    QObject &Load(const QByteArray &stream, QObject &component, const TStoredProperties &properties) const;

    // The text form of one value; empty for a type the form does not know.
    static QByteArray FormatValue(const QVariant &value);
};
