#pragma once
// The vendor's web service: one root address in the registry store
// (Software\Brambleworth, text value "VendorRoot"), empty by default. Every
// vendor address is built here, so no other file spells a host.
#include <QString>

namespace VendorService {

// The registry value that holds the root.
inline constexpr const char *kRootValueName = "VendorRoot";
// Said once where the user asked for something the service would provide.
inline constexpr const char *kNotConfiguredText = "No update service is configured.";
inline constexpr const char *kFeedbackNotConfiguredText = "No feedback service is configured.";

// The configured root without a trailing '/', or empty when none is set or the
// stored text is not an http or https address. It is given in the form the
// browser shows addresses in: scheme and host in lower case, a default port
// left out ("HTTP://LocalHost:80/" is "http://localhost").
QString Root();
// True when a usable root is configured.
bool IsConfigured();
// Root + path ("/lastversion.asp"); empty when no root is configured. A path
// without a leading '/' gets one.
QString Url(const QString &path);
// The first 64 hex digits of a published ".sha256" text, lower case; empty
// when it holds none, and then why (when given) says what was wrong with it.
QString PublishedSha256(const QByteArray &text, QString *why = nullptr);
// The SHA-256 of a file in lower-case hex; empty when it cannot be read.
QString Sha256OfFile(const QString &file);

// Stores a new root (tests and the options that edit it); false when the store
// could not be written.
bool SetRoot(const QString &root);

} // namespace VendorService
