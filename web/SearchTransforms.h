#pragma once
// The per-site transforms that turn an index site's feed into the elements of
// the results array. A transform in the data folder ("<Name>.xslt.bin", kept
// by the cache refresher) wins; otherwise the one shipped here is used: a few
// written for a site's own fields and a general one for plain RSS.
//
// A transform writes a JSON array of flat objects, one per result:
// {"name":, "url":, "torrent":, "size":, "date":, "seeds":, "peers":}. The
// shipped ones write values only through two extension functions in the
// namespace below, so no feed text can end a string:
//   bw:js(string)  the value as a double-quoted string (valid JSON)
//   bw:int(string) the value's leading whole number, 0 when it has none
// Whatever a transform writes is checked as that JSON before it is used.
#include <QByteArray>
#include <QString>
#include <optional>

namespace SearchTransforms {

inline constexpr const char *Namespace = "urn:brambleworth:search";

// Registers the extension functions with libxslt; safe from any thread, once.
void Init();

// The shipped transform for a site.
QByteArray Default(const QString &siteName);
// True when a site has a transform of its own (not the general one).
bool HasOwnDefault(const QString &siteName);

// The cached transform when the data folder has one (cached then true), else
// the shipped one. Empty with error set when the cached file cannot be read
// or is no stylesheet.
std::optional<QByteArray> Load(const QString &dataFolder, const QString &siteName, QString *error = nullptr,
                               bool *cached = nullptr);

} // namespace SearchTransforms
