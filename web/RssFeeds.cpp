#include "RssFeeds.h"

#include "AddRSSFeedUnit.h"
#include "CommaText.h"
#include "ErrorLogUnit.h"
#include "HttpClient.h"
#include "SafeXml.h"
#include "SpecialFolders.h"

#include <QFile>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <stdexcept>

std::atomic<bool> TRSSFeedObject::ShuttingDown{false};

// A feed that could not be fetched or read.
class ERssFeedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace RssFeeds {

namespace {

QString Name(const xmlNode *n)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(n->name));
}

bool IsOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

void Emit(const xmlNode *node, QString &out)
{
    for (const xmlNode *n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            out += QString::fromUtf8(reinterpret_cast<const char *>(n->content)).toHtmlEscaped();
            continue;
        }
        if (n->type != XML_ELEMENT_NODE) continue;
        const QString tag = Name(n).toLower();
        // Whatever these hold is code or another document: dropped whole.
        if (IsOneOf(tag, {"script", "style", "iframe", "frame", "frameset", "object", "embed", "applet",
                          "noscript", "template", "textarea", "select", "svg", "math", "meta", "link", "base",
                          "head", "title"}))
            continue;
        const bool keep = IsOneOf(
            tag, {"a",          "b",     "i",     "u",     "em",  "strong", "p",  "br",    "ul",  "ol", "li",
                  "blockquote", "pre",   "code",  "span",  "div", "h1",     "h2", "h3",    "h4",  "h5", "h6",
                  "hr",         "table", "thead", "tbody", "tr",  "td",     "th", "small", "sub", "sup"});
        if (!keep) {
            Emit(n->children, out); // unknown wrapper: its text stays
            continue;
        }
        out += u'<' + tag;
        if (tag == QLatin1String("a")) {
            xmlChar *href = xmlGetProp(n, reinterpret_cast<const xmlChar *>("href"));
            const QString link =
                href ? QString::fromUtf8(reinterpret_cast<const char *>(href)).trimmed() : QString();
            xmlFree(href);
            if (IsSafeLink(link))
                out += QStringLiteral(" href=\"") + link.toHtmlEscaped() +
                       QStringLiteral("\" rel=\"noopener noreferrer\"");
        }
        out += u'>';
        if (IsOneOf(tag, {"br", "hr"})) continue;
        Emit(n->children, out);
        out += QStringLiteral("</") + tag + u'>';
    }
}

// Every item description becomes cleaned HTML before the stylesheet copies it.
void CleanDescriptions(xmlNode *node)
{
    for (xmlNode *n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (Name(n) == QLatin1String("description") && n->parent &&
            Name(n->parent) == QLatin1String("item")) {
            xmlChar *text = xmlNodeGetContent(n);
            const QString raw = text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
            xmlFree(text);
            const QByteArray clean = SanitizeHtmlFragment(raw).toUtf8();
            xmlNodeSetContent(n, nullptr);
            xmlNodeAddContent(n, reinterpret_cast<const xmlChar *>(clean.constData()));
            continue;
        }
        CleanDescriptions(n->children);
    }
}

} // namespace

QString TitleFromAddress(const QString &url)
{
    return TAddRSSFeedForm::DeriveFeedAlias(url);
}

QString NormalizeUrl(const QString &url)
{
    return TAddRSSFeedForm::NormalizeAddress(url);
}

bool IsSafeLink(const QString &href)
{
    const QString scheme = QUrl(href.trimmed()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("magnet");
}

QString SanitizeHtmlFragment(const QString &html)
{
    if (html.trimmed().isEmpty()) return {};
    const QByteArray wrapped = "<html><body><div>" + html.toUtf8() + "</div></body></html>";
    htmlDocPtr doc =
        htmlReadMemory(wrapped.constData(), int(wrapped.size()), nullptr, "UTF-8",
                       HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED);
    if (!doc) return html.toHtmlEscaped();
    QString out;
    Emit(xmlDocGetRootElement(doc), out);
    xmlFreeDoc(doc);
    return out;
}

QByteArray Stylesheet()
{
    return R"XSL(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no"/>
<xsl:template match="/">
<html><head><meta charset="UTF-8"/><title><xsl:value-of select="//rss/channel/title"/></title>
<style type="text/css">
body { font: normal 14px "trebuchet ms"; color: #333; background: #FFF; }
.title { font: bold 14px "trebuchet ms"; color: #B85C00; }
.item { font-family: "trebuchet ms"; }
</style></head>
<body>
<a class="title"><xsl:call-template name="href"><xsl:with-param name="link" select="//rss/channel/link"/></xsl:call-template><xsl:value-of select="//rss/channel/title"/></a>
<xsl:if test="//rss/channel/pubDate"> (<xsl:value-of select="//rss/channel/pubDate"/>)</xsl:if>
<form><ul>
<xsl:for-each select="//rss/channel/item">
<li>
<a class="item"><xsl:call-template name="href"><xsl:with-param name="link" select="link"/></xsl:call-template><xsl:value-of select="title"/></a><br/>
<xsl:if test="pubDate">Published on: <xsl:value-of select="pubDate"/><br/></xsl:if>
<xsl:if test="enclosure/@url">Torrent: <b><a><xsl:call-template name="href"><xsl:with-param name="link" select="enclosure/@url"/></xsl:call-template>Download</a></b>
<xsl:if test="enclosure/@length &gt; 0"> (<xsl:value-of select="format-number(enclosure/@length div 1024 div 1024, '0.000')"/> MB)</xsl:if><br/></xsl:if>
<div id="td{position()}"><xsl:value-of select="description" disable-output-escaping="yes"/></div>
</li><hr/>
</xsl:for-each>
</ul></form>
</body></html>
</xsl:template>
<xsl:template name="href">
<xsl:param name="link"/>
<xsl:variable name="l" select="translate(normalize-space($link), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"/>
<xsl:if test="starts-with($l, 'http://') or starts-with($l, 'https://') or starts-with($l, 'magnet:')">
<xsl:attribute name="href"><xsl:value-of select="normalize-space($link)"/></xsl:attribute>
</xsl:if>
</xsl:template>
</xsl:stylesheet>
)XSL";
}

QString Render(const QByteArray &xml, QString *error)
{
    SafeXml::Init();
    QByteArray text = xml.trimmed();
    auto parse = [](const QByteArray &t) {
        return xmlReadMemory(t.constData(), int(t.size()), "feed.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    };
    xmlResetLastError();
    xmlDocPtr doc = parse(text);
    if (!doc) {
        const xmlError *e = xmlGetLastError();
        // Feeds written for browsers use HTML's non-breaking space entity.
        if (e && e->message && QByteArray(e->message).contains("nbsp")) {
            text.replace("&nbsp;", " ");
            xmlResetLastError();
            doc = parse(text);
        }
    }
    if (!doc) {
        QString why;
        SafeXml::IsStylesheet(text, &why); // the same parse, for its error text
        if (error) *error = why;
        return {};
    }
    CleanDescriptions(xmlDocGetRootElement(doc));
    xmlChar *buffer = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &buffer, &size);
    xmlFreeDoc(doc);
    const QByteArray cleaned(reinterpret_cast<const char *>(buffer), size);
    xmlFree(buffer);
    const auto page = SafeXml::Transform(Stylesheet(), cleaned, error);
    return page ? QString::fromUtf8(*page) : QString();
}

QString ErrorPage(const QString &feedClass, const QString &errorClass, const QString &message)
{
    return QStringLiteral("<html><title>RSS Feed Error: (%1) %2</title>%3</html>")
        .arg(feedClass.toHtmlEscaped(), errorClass.toHtmlEscaped(), message.toHtmlEscaped());
}

} // namespace RssFeeds

int TRSSFeedObjectList::AddRSSFeed(const QString &url, const QString &title, bool isCustom, bool automatic,
                                   bool isFiltered, bool showRawXML)
{
    for (const TRSSFeedPtr &f : m_feeds) {
        if (f->URL == url) {
            ErrorLog().Log("[TRSSFeedObjectList.AddRSSFeed] Duplicate Feed URL: %s", url);
            return -1;
        }
    }
    auto feed = std::make_shared<TRSSFeed>();
    feed->Id = m_nextId++;
    feed->URL = url;
    feed->Title = title.isEmpty() ? RssFeeds::TitleFromAddress(url) : title;
    feed->IsCustom = isCustom;
    feed->Automatic = automatic;
    feed->IsFiltered = isFiltered;
    feed->ShowRawXML = showRawXML;
    const int index = int(m_feeds.size());
    feed->TempFile = SpecialFolder(CSIDL_APPDATA) + QStringLiteral("Brambleworth/bw_rss_%1.xml").arg(index);
    m_feeds.append(feed);
    if (onAdded) onAdded(feed);
    return index;
}

void TRSSFeedObjectList::Load(const QString &stored)
{
    if (stored.isEmpty()) return;
    for (const QString &item : CommaText::Split(stored)) {
        QString url, title;
        bool flags[4] = {};
        for (const QString &pair : CommaText::Split(item)) {
            const qsizetype eq = pair.indexOf(u'=');
            if (eq < 0) continue;
            const QString name = pair.left(eq);
            const QString value = pair.mid(eq + 1);
            if (name == QLatin1String("URL"))
                url = value;
            else if (name == QLatin1String("Title"))
                title = value;
            else if (name == QLatin1String("IsCustom"))
                flags[0] = value == QLatin1String("1");
            else if (name == QLatin1String("Automatic"))
                flags[1] = value == QLatin1String("1");
            else if (name == QLatin1String("IsFiltered"))
                flags[2] = value == QLatin1String("1");
            else if (name == QLatin1String("ShowRawXML"))
                flags[3] = value == QLatin1String("1");
        }
        if (url.isEmpty()) {
            ErrorLog().Log("[TRSSFeedObjectList.Load] %s: %s", "EConvertError",
                           QStringLiteral("a feed without an address"));
            continue;
        }
        AddRSSFeed(url, title, flags[0], flags[1], flags[2], flags[3]);
    }
}

QString TRSSFeedObjectList::Save() const
{
    QStringList items;
    for (const TRSSFeedPtr &f : m_feeds) {
        // The title is always quoted; the address only when it must be, so a
        // comma in it survives a reload.
        QString title = f->Title;
        title.replace(u'"', QStringLiteral("\"\""));
        const QString item = CommaText::Join({QStringLiteral("URL=") + f->URL}) + u',' +
                             QStringLiteral("\"Title=") + title + u'"' +
                             QStringLiteral(",IsCustom=%1,Automatic=%2,IsFiltered=%3,ShowRawXML=%4")
                                 .arg(int(f->IsCustom))
                                 .arg(int(f->Automatic))
                                 .arg(int(f->IsFiltered))
                                 .arg(int(f->ShowRawXML));
        items << item;
    }
    return CommaText::Join(items);
}

bool TRSSFeedObjectList::Remove(int id)
{
    const int index = IndexOf(id);
    if (index < 0) return false;
    const TRSSFeedPtr feed = m_feeds.takeAt(index);
    feed->Deleted = true;
    QFile::remove(feed->TempFile);
    if (onRemoved) onRemoved(feed);
    return true;
}

TRSSFeedPtr TRSSFeedObjectList::ById(int id) const
{
    const int index = IndexOf(id);
    return index < 0 ? nullptr : m_feeds[index];
}

int TRSSFeedObjectList::IndexOf(int id) const
{
    for (int i = 0; i < m_feeds.size(); ++i)
        if (m_feeds[i]->Id == id) return i;
    return -1;
}

TRSSFeedObject::TRSSFeedObject(TRSSFeedPtr feed, TWorkDoneEvent onDone)
    : TCustomWorkObject(std::move(onDone)), Feed(std::move(feed)), URL(Feed->URL), Title(Feed->Title),
      ShowRawXML(Feed->ShowRawXML)
{
}

void TRSSFeedObject::DoWork()
{
    HTML.clear();
    if (ShowRawXML) return;
    THttpRequest request;
    request.url = URL;
    request.connectTimeoutMs = 5000;
    request.timeoutMs = timeoutMs;
    request.stallTimeoutSec = 5;
    request.maxBodyBytes = 16 * 1024 * 1024;
    request.abortFlag = &ShuttingDown;
    const THttpResult result = THttpClient().Perform(request);
    if (!result.ok) {
        if (result.error == THttpError::Timeout || result.error == THttpError::Aborted)
            throw ERssFeedError(QStringLiteral("[TRSSFeedObject.DoOnStatus] %1 aborted (%2)")
                                    .arg(Title, HttpErrorName(result.error))
                                    .toStdString());
        throw ERssFeedError(
            (HttpErrorName(result.error) + QStringLiteral(": ") + result.message).toStdString());
    }
    if (ShuttingDown) throw ERssFeedError(QStringLiteral("Terminating %1").arg(Title).toStdString());
    QString error;
    HTML = RssFeeds::Render(result.body, &error);
    if (HTML.isEmpty()) throw ERssFeedError(error.toStdString());
}
