#pragma once
// XML and XSLT over libxml2/libxslt for text that arrives from the network:
// parsed without network access, entities or DTD loading; stylesheets can
// neither read nor write files or the network, nor import anything.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace SafeXml {

// Prepares both libraries once (safe to call from any thread, any number of
// times); call before the first worker uses them.
void Init();

// "XML parse error: errorCode=%d line=%d linepos=%d filepos=%d url=%s reason=%s srcText=%s"
// (the texts from outside cut for the log)
QString ParseErrorText(int code, int line, int column, long filePos, const QString &url,
                       const QString &reason, const QString &sourceLine);

// True when text is a well-formed XSLT stylesheet; else error says why.
bool IsStylesheet(const QByteArray &text, QString *error = nullptr);

// What one transform may use: memory its libraries allocate at once, XPath
// operations (its time, in effect), template depth and live variables. A
// transform past any of them fails; a hostile stylesheet (strings doubled
// again and again, loops over loops) ends there instead of taking the
// machine's memory or hours.
inline constexpr qint64 MaxTransformBytes = 256 * 1024 * 1024;
inline constexpr unsigned long MaxTransformOperations = 20000000;
inline constexpr int MaxTemplateDepth = 1000;
inline constexpr int MaxTemplateVariables = 15000;

// Applies stylesheet to xml; string parameters are passed quoted (as literal
// strings, never as expressions). Empty with error set on failure.
std::optional<QByteArray> Transform(const QByteArray &stylesheet, const QByteArray &xml,
                                    QString *error = nullptr,
                                    const QList<QPair<QByteArray, QByteArray>> &stringParams = {});

} // namespace SafeXml
