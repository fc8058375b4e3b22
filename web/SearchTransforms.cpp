#include "SearchTransforms.h"

#include "SafeXml.h"
#include "TorrentSearchRules.h"
#include "settings/FileProtect.h"

#include <QFileInfo>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>

#include <mutex>

namespace SearchTransforms {

namespace {

void JsFunction(xmlXPathParserContextPtr ctxt, int nargs)
{
    if (nargs != 1) {
        xmlXPathSetArityError(ctxt);
        return;
    }
    xmlChar *value = xmlXPathPopString(ctxt);
    const QByteArray out = TorrentSearch::JsString(
                               QString::fromUtf8(reinterpret_cast<const char *>(value ? value : BAD_CAST "")))
                               .toUtf8();
    xmlFree(value);
    xmlXPathReturnString(ctxt, xmlStrdup(reinterpret_cast<const xmlChar *>(out.constData())));
}

void IntFunction(xmlXPathParserContextPtr ctxt, int nargs)
{
    if (nargs != 1) {
        xmlXPathSetArityError(ctxt);
        return;
    }
    xmlChar *value = xmlXPathPopString(ctxt);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(value ? value : BAD_CAST "")).trimmed();
    xmlFree(value);
    // "1,234" counts as 1234; anything after the first non-digit is ignored.
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
        else if (c != u',' || digits.isEmpty())
            break;
    }
    digits = digits.left(18);
    const QByteArray out = digits.isEmpty() ? QByteArray("0") : QByteArray::number(digits.toLongLong());
    xmlXPathReturnString(ctxt, xmlStrdup(reinterpret_cast<const xmlChar *>(out.constData())));
}

// Plain RSS 2.0 (and RSS 1.0, matched by local names): the enclosure is the
// torrent, sizes, seeds and peers from whatever common fields the feed has.
const char *const General = R"XSLT(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:bw="urn:brambleworth:search">
<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="/">
  <xsl:text>[</xsl:text>
  <xsl:for-each select="//*[local-name()='item']">
    <xsl:if test="position() &gt; 1">,</xsl:if>
    <xsl:text>{"name":</xsl:text><xsl:value-of select="bw:js(string(*[local-name()='title'][1]))"/>
    <xsl:text>,"url":</xsl:text><xsl:value-of select="bw:js(string(*[local-name()='link'][1]))"/>
    <xsl:text>,"torrent":</xsl:text>
    <xsl:choose>
      <xsl:when test="*[local-name()='enclosure']/@url">
        <xsl:value-of select="bw:js(string(*[local-name()='enclosure']/@url))"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="bw:js(string(*[local-name()='link'][1]))"/></xsl:otherwise>
    </xsl:choose>
    <xsl:text>,"size":</xsl:text>
    <xsl:choose>
      <xsl:when test="*[local-name()='enclosure']/@length">
        <xsl:value-of select="bw:int(string(*[local-name()='enclosure']/@length))"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="bw:int(string(*[local-name()='size' or local-name()='contentLength'][1]))"/>
      </xsl:otherwise>
    </xsl:choose>
    <xsl:text>,"date":</xsl:text><xsl:value-of select="bw:js(string(*[local-name()='pubDate' or local-name()='date'][1]))"/>
    <xsl:text>,"seeds":</xsl:text><xsl:value-of select="bw:int(string(*[local-name()='seeds' or local-name()='seeders'][1]))"/>
    <xsl:text>,"peers":</xsl:text><xsl:value-of select="bw:int(string(*[local-name()='peers' or local-name()='leechers'][1]))"/>
    <xsl:text>}</xsl:text>
  </xsl:for-each>
  <xsl:text>]</xsl:text>
</xsl:template>
</xsl:stylesheet>
)XSLT";

// Feeds with the torrent namespace: the magnet link is the torrent when there
// is one, the size is the namespace's content length.
const char *const TorrentNamespace = R"XSLT(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:bw="urn:brambleworth:search" xmlns:torrent="http://xmlns.ezrss.it/0.1/">
<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="/">
  <xsl:text>[</xsl:text>
  <xsl:for-each select="rss/channel/item">
    <xsl:if test="position() &gt; 1">,</xsl:if>
    <xsl:text>{"name":</xsl:text><xsl:value-of select="bw:js(string(title))"/>
    <xsl:text>,"url":</xsl:text><xsl:value-of select="bw:js(string(link))"/>
    <xsl:text>,"torrent":</xsl:text>
    <xsl:choose>
      <xsl:when test="torrent:magnetURI"><xsl:value-of select="bw:js(string(torrent:magnetURI))"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="bw:js(string(enclosure/@url))"/></xsl:otherwise>
    </xsl:choose>
    <xsl:text>,"size":</xsl:text>
    <xsl:choose>
      <xsl:when test="torrent:contentLength"><xsl:value-of select="bw:int(string(torrent:contentLength))"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="bw:int(string(enclosure/@length))"/></xsl:otherwise>
    </xsl:choose>
    <xsl:text>,"date":</xsl:text><xsl:value-of select="bw:js(string(pubDate))"/>
    <xsl:text>,"seeds":</xsl:text><xsl:value-of select="bw:int(string(torrent:seeds))"/>
    <xsl:text>,"peers":</xsl:text><xsl:value-of select="bw:int(string(torrent:peers))"/>
    <xsl:text>}</xsl:text>
  </xsl:for-each>
  <xsl:text>]</xsl:text>
</xsl:template>
</xsl:stylesheet>
)XSLT";

// Feeds that give the info-hash and counts as plain elements: the torrent is
// the magnet link made from the hash.
const char *const InfoHash = R"XSLT(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:bw="urn:brambleworth:search">
<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="/">
  <xsl:text>[</xsl:text>
  <xsl:for-each select="rss/channel/item">
    <xsl:if test="position() &gt; 1">,</xsl:if>
    <xsl:text>{"name":</xsl:text><xsl:value-of select="bw:js(string(title))"/>
    <xsl:text>,"url":</xsl:text><xsl:value-of select="bw:js(string(link))"/>
    <xsl:text>,"torrent":</xsl:text>
    <xsl:choose>
      <xsl:when test="string-length(normalize-space(info_hash)) = 40">
        <xsl:value-of select="bw:js(concat('magnet:?xt=urn:btih:', normalize-space(info_hash)))"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="bw:js(string(link))"/></xsl:otherwise>
    </xsl:choose>
    <xsl:text>,"size":</xsl:text><xsl:value-of select="bw:int(string(size))"/>
    <xsl:text>,"date":</xsl:text><xsl:value-of select="bw:js(string(pubDate))"/>
    <xsl:text>,"seeds":</xsl:text><xsl:value-of select="bw:int(string(seeders))"/>
    <xsl:text>,"peers":</xsl:text><xsl:value-of select="bw:int(string(leechers))"/>
    <xsl:text>}</xsl:text>
  </xsl:for-each>
  <xsl:text>]</xsl:text>
</xsl:template>
</xsl:stylesheet>
)XSLT";

const char *OwnDefault(const QString &siteName)
{
    if (siteName == QLatin1String("eztv") || siteName == QLatin1String("kickasstorrents"))
        return TorrentNamespace;
    if (siteName == QLatin1String("torrentdownloads") || siteName == QLatin1String("torrentreactor_to"))
        return InfoHash;
    return nullptr;
}

} // namespace

void Init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        SafeXml::Init();
        const auto *ns = reinterpret_cast<const xmlChar *>(Namespace);
        xsltRegisterExtModuleFunction(BAD_CAST "js", ns, JsFunction);
        xsltRegisterExtModuleFunction(BAD_CAST "int", ns, IntFunction);
    });
}

QByteArray Default(const QString &siteName)
{
    const char *own = OwnDefault(siteName);
    return QByteArray(own ? own : General);
}

bool HasOwnDefault(const QString &siteName)
{
    return OwnDefault(siteName) != nullptr;
}

std::optional<QByteArray> Load(const QString &dataFolder, const QString &siteName, QString *error,
                               bool *cached)
{
    const QString file = dataFolder + siteName + QStringLiteral(".xslt.bin");
    if (cached) *cached = false;
    if (!QFileInfo::exists(file)) return Default(siteName);
    if (cached) *cached = true;
    QByteArray text;
    try {
        text = TFileProtect::LoadToString(file);
    } catch (const std::exception &e) {
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
    if (!SafeXml::IsStylesheet(text, error)) return std::nullopt;
    return text;
}

} // namespace SearchTransforms
