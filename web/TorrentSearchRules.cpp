#include "TorrentSearchRules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

namespace TorrentSearch {

namespace {

const QString QueryPlaceholder = QStringLiteral("@#replaceme#@");
const QString SitesPlaceholder = QStringLiteral("@#sitesreplaceme#@");
const QString HiddenEngines = QStringLiteral("<div id=\"enginesright\" style=\"visibility:hidden\">");
const QString ShownEngines = QStringLiteral("<div id=\"enginesright\">");

void RemoveFirst(QString &text, const QString &what)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0) text.remove(at, what.size());
}

QString JsInner(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (u < 0x20 || u == 0x7f || u == u'\'' || u == u'<' || u == u'>' || u == u'&' || u == u'`' ||
                u == 0x2028 || u == 0x2029)
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// Attribute values may be unquoted in the vendor's page: nothing that could end
// one survives.
QString AttributeEscape(const QString &text)
{
    QString out = HtmlEscape(text);
    out.replace(QLatin1Char(' '), QLatin1String("&#32;"));
    out.replace(QLatin1Char('\t'), QLatin1String("&#9;"));
    out.replace(QLatin1Char('='), QLatin1String("&#61;"));
    out.replace(QLatin1Char('`'), QLatin1String("&#96;"));
    return out;
}

enum class PlaceContext
{
    Text,
    Attribute,
    EventHandler,
    Script
};

// The attribute of the tag starting at tagStart whose value covers pos; empty
// when pos is not inside a value.
QString AttributeAt(const QString &page, qsizetype tagStart, qsizetype pos)
{
    qsizetype i = tagStart + 1;
    const auto isSpace = [&](qsizetype k) { return k < page.size() && page[k].isSpace(); };
    while (i < pos && !isSpace(i) && page[i] != u'>')
        ++i; // the tag name
    while (i < pos) {
        while (i < pos && (isSpace(i) || page[i] == u'/'))
            ++i;
        const qsizetype nameStart = i;
        while (i < pos && !isSpace(i) && page[i] != u'=' && page[i] != u'>')
            ++i;
        const QString name = page.mid(nameStart, i - nameStart).toLower();
        while (i < pos && isSpace(i))
            ++i;
        if (i >= pos || page[i] != u'=') continue;
        ++i;
        while (i < pos && isSpace(i))
            ++i;
        if (i >= pos) return name;
        qsizetype end;
        if (page[i] == u'"' || page[i] == u'\'') {
            end = page.indexOf(page[i], i + 1);
            if (end < 0) end = page.size();
        } else {
            end = i;
            while (end < page.size() && !page[end].isSpace() && page[end] != u'>')
                ++end;
        }
        if (pos <= end) return name;
        i = end + 1;
    }
    return {};
}

PlaceContext ContextAt(const QString &page, const QString &lower, qsizetype pos)
{
    const qsizetype scriptOpen = lower.lastIndexOf(QLatin1String("<script"), pos);
    const qsizetype scriptClose = lower.lastIndexOf(QLatin1String("</script"), pos);
    if (scriptOpen >= 0 && scriptOpen > scriptClose) {
        // Inside the opening tag itself it is an attribute like any other.
        const qsizetype tagEnd = page.indexOf(QLatin1Char('>'), scriptOpen);
        if (tagEnd >= 0 && tagEnd < pos) return PlaceContext::Script;
    }
    const qsizetype lt = page.lastIndexOf(QLatin1Char('<'), pos);
    const qsizetype gt = page.lastIndexOf(QLatin1Char('>'), pos);
    if (lt < 0 || lt < gt) return PlaceContext::Text;
    const QString attribute = AttributeAt(page, lt, pos);
    return attribute.startsWith(QLatin1String("on")) ? PlaceContext::EventHandler : PlaceContext::Attribute;
}

QString EscapeFor(PlaceContext context, const QString &value)
{
    switch (context) {
    case PlaceContext::Script:
        return JsInner(value);
    case PlaceContext::EventHandler:
        return AttributeEscape(JsInner(value));
    case PlaceContext::Attribute:
        return AttributeEscape(value);
    case PlaceContext::Text:
        break;
    }
    return HtmlEscape(value);
}

QString Encoding(const QByteArray &contentType, const QByteArray &body)
{
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9._:-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = charset.match(QString::fromLatin1(contentType));
    if (m.hasMatch()) return m.captured(1);
    static const QRegularExpression declared(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    m = declared.match(QString::fromLatin1(body.left(256)));
    if (m.hasMatch()) return m.captured(1);
    return QStringLiteral("UTF-8");
}

} // namespace

QString AllEnginesText()
{
    QStringList items;
    for (int n = 1; n <= IndexSiteCount; ++n)
        items << QStringLiteral("engine_%1=%1").arg(n);
    return items.join(QLatin1Char('&'));
}

TSiteSelection SitesFromEngines(const QString &engines)
{
    TSiteSelection selected{};
    const QString text = engines.isEmpty() ? AllEnginesText() : engines;
    for (const QString &item : text.split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const int value = eq < 0 ? 0 : item.mid(eq + 1).toInt();
        if (value >= 1 && value <= IndexSiteCount) selected[size_t(value - 1)] = true;
    }
    return selected;
}

QString EnginesFromSaveUrl(const QString &url, const QString &setEnginesUrl)
{
    QString engines = url;
    RemoveFirst(engines, setEnginesUrl + QLatin1Char('?'));
    for (const char *submit : {"submit=Save+Settings&", "&submit=Save+Settings", "submit=Save+Settings"})
        RemoveFirst(engines, QString::fromLatin1(submit));
    return engines.isEmpty() ? AllEnginesText() : engines;
}

QString QueryFromUrl(const QString &url)
{
    const QString marker = QStringLiteral("?search=");
    const qsizetype at = url.indexOf(marker);
    if (at < 0) return {};
    QString query = url.mid(at + marker.size());
    const qsizetype cut = query.indexOf(QLatin1String("&search_button="));
    if (cut >= 0) query.truncate(cut);
    query = query.toLower();
    query.replace(QLatin1String("%2b"), QLatin1String("+"));
    query.replace(QLatin1String("%20"), QLatin1String("+"));
    return query;
}

QString QueryForSiteUrl(const QString &query)
{
    QString out;
    for (const char c : query.toUtf8()) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          QByteArrayView("-._~+%").contains(c);
        if (kept)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString JsString(const QString &text)
{
    return QLatin1Char('"') + JsInner(text) + QLatin1Char('"');
}

QString HtmlEscape(const QString &text)
{
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

QString SiteList(const QList<TSearchSite> &sites, const TSiteSelection &selected)
{
    QStringList lines;
    for (int k = 0; k < IndexSiteCount && k < sites.size(); ++k) {
        if (!selected[size_t(k)]) continue;
        lines << QStringLiteral("%1:{name:%2, url:%3},")
                     .arg(k + 1)
                     .arg(JsString(sites[k].Name), JsString(sites[k].HomeUrl));
    }
    if (lines.isEmpty()) return {};
    lines.last().chop(1);
    return lines.join(QLatin1String("\r\n")).trimmed();
}

QString RevealSearchEngines(const QString &page)
{
    QString out = page;
    const qsizetype at = out.indexOf(HiddenEngines);
    if (at >= 0) out.replace(at, HiddenEngines.size(), ShownEngines);
    return out;
}

QString FillSearchPage(const QString &page, const QString &query, const QString &siteList)
{
    const QString lower = page.toLower();
    QString out;
    out.reserve(page.size() + siteList.size());
    qsizetype from = 0;
    bool sitesDone = false;
    for (;;) {
        const qsizetype q = page.indexOf(QueryPlaceholder, from);
        const qsizetype s = sitesDone ? -1 : page.indexOf(SitesPlaceholder, from);
        if (q < 0 && s < 0) break;
        if (s >= 0 && (q < 0 || s < q)) {
            out += QStringView(page).mid(from, s - from);
            out += siteList;
            from = s + SitesPlaceholder.size();
            sitesDone = true;
        } else {
            out += QStringView(page).mid(from, q - from);
            out += EscapeFor(ContextAt(page, lower, q), query);
            from = q + QueryPlaceholder.size();
        }
    }
    out += QStringView(page).mid(from);
    return out;
}

QString LocalizeSearchImages(const QString &page, const QString &vendorImageUrl, const QString &dataUrl)
{
    if (vendorImageUrl.isEmpty()) return page;
    QString out = page;
    out.replace(vendorImageUrl, dataUrl);
    return out;
}

QString EngineSettingsForm(const QString &setEnginesUrl, const QString &dataUrl,
                           const QList<TSearchSite> &sites, const TSiteSelection &selected)
{
    QString form = QStringLiteral("<form name=engines method=GET action=%1 class=form_search>")
                       .arg(AttributeEscape(setEnginesUrl));
    form += QStringLiteral("<div id=pop_title><img src=%1favicon.ico alt= />%2</div><hr/>")
                .arg(AttributeEscape(dataUrl), QStringLiteral("   Torrent Search Engines"));
    form += QStringLiteral("<input type=submit value='Save Settings' name=submit>&nbsp;&nbsp;");
    form += QStringLiteral("<input type=submit value=Close name=submit><br/><br/>");
    for (int k = 0; k < IndexSiteCount && k < sites.size(); ++k) {
        form += QStringLiteral("<div class=popup_check><span class=popup_check_span><input type=checkbox "
                               "name=engine_%1 value=%1%2/></span><img src=%3%4.png alt= /> %5</div>")
                    .arg(k + 1)
                    .arg(selected[size_t(k)] ? QStringLiteral(" checked ") : QStringLiteral(" "),
                         AttributeEscape(dataUrl), AttributeEscape(sites[k].Name), HtmlEscape(sites[k].Name));
    }
    form += QStringLiteral("<br/><input type=submit value='Save Settings' name=submit>&nbsp;&nbsp;");
    form += QStringLiteral("<input type=submit value=Close name=submit></form>");
    return form;
}

QString AdvancedScript(const QString &form)
{
    return QStringLiteral("advanced(") + JsString(form) + QStringLiteral(");");
}

QString DecodeReply(const QByteArray &body, const QByteArray &contentType)
{
    const QString name = Encoding(contentType, body);
    QStringDecoder decoder(name.toLatin1().constData());
    if (!decoder.isValid()) {
        static const QRegularExpression latin(QStringLiteral("^(iso-?8859-1|latin-?1|us-ascii|ascii|windows-"
                                                             "1252|cp1252)$"),
                                              QRegularExpression::CaseInsensitiveOption);
        decoder =
            QStringDecoder(latin.match(name).hasMatch() ? QStringConverter::Latin1 : QStringConverter::Utf8);
    }
    return decoder.decode(body);
}

bool LooksLikeXml(const QString &text)
{
    return text.contains(QLatin1String("<?xml ")) || text.contains(QLatin1String("<rss version="));
}

QString DropDeclaration(const QString &text)
{
    if (!text.startsWith(QLatin1String("<?xml "))) return text;
    const qsizetype end = text.indexOf(QLatin1String("?>"));
    return end < 0 ? QString() : text.mid(end + 2);
}

QString EscapeBareAmpersands(const QString &text)
{
    static const QRegularExpression bare(
        QStringLiteral("&(?!(?:[A-Za-z][A-Za-z0-9]*|#[0-9]+|#[xX][0-9A-Fa-f]+);)"));
    QString out = text;
    out.replace(bare, QStringLiteral("&amp;"));
    return out;
}

QString ApplySiteFixes(int siteIndex, const QString &text)
{
    QString r = text;
    switch (siteIndex) {
    case 1:
    case 3:
    case 5:
    case 12:
    case 18:
    case 20:
        r.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        r = EscapeBareAmpersands(r);
        break;
    case 2:
    case 8:
    case 22: {
        const QString single = QStringLiteral(" version='1.0' encoding='iso-8859-1'");
        const qsizetype at = r.indexOf(single);
        if (at >= 0) r.replace(at, single.size(), QStringLiteral(" version=\"1.0\" encoding=\"iso-8859-1\""));
        r.replace(QLatin1String(" version='2.0'"), QLatin1String(" version=\"2.0\""));
        break;
    }
    default:
        r.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        r.replace(QLatin1String("&amp;nbsp;"), QLatin1String(" "));
        break;
    }
    r.remove(QLatin1String("&acirc;"));
    r.remove(QLatin1String("&trade;"));
    r.remove(QLatin1String(FeedSignature));
    return r;
}

std::optional<QJsonArray> ResultsOf(const QString &transformed, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<QJsonArray> {
        if (why) *why = reason;
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(transformed.trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("not JSON (%1 at %2)").arg(error.errorString()).arg(error.offset));
    if (!doc.isArray()) return refuse(QStringLiteral("not a JSON array"));
    const QJsonArray results = doc.array();
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (!results[i].isObject()) return refuse(QStringLiteral("result %1 is not an object").arg(i + 1));
        const QJsonObject item = results[i].toObject();
        for (auto it = item.constBegin(); it != item.constEnd(); ++it)
            if (!it.value().isString() && !it.value().isDouble())
                return refuse(QStringLiteral("result %1: \"%2\" is neither text nor a number")
                                  .arg(i + 1)
                                  .arg(it.key()));
    }
    return results;
}

QString ResultScriptOf(int siteIndex, const QJsonArray &results, const QString &homeUrl)
{
    QJsonArray out = results;
    if (siteIndex == 22 && !homeUrl.isEmpty()) {
        for (qsizetype i = 0; i < out.size(); ++i) {
            QJsonObject item = out[i].toObject();
            for (auto it = item.begin(); it != item.end(); ++it)
                if (it.value().isString()) it.value() = it.value().toString().remove(homeUrl);
            out[i] = item;
        }
    }
    const QString json = QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
    return QStringLiteral("results = JSON.parse(") + JsString(json) + QStringLiteral(");");
}

QString ResultCallScript(int siteNumber, const QString &resultScript)
{
    return QStringLiteral("try{one(%1,%2);'ok'}catch(e){'error:'+e}")
        .arg(siteNumber)
        .arg(JsString(resultScript));
}

QString ElementValueScript(const QString &tag, const QString &id)
{
    return QStringLiteral("(function(){var b=document.body;if(!b)return '';"
                          "var l=b.getElementsByTagName(%1),r='';"
                          "for(var i=0;i<l.length;i++){if(l[i].id===%2){var v=l[i].value;"
                          "r=(v===undefined||v===null)?'':String(v);}}return r;})()")
        .arg(JsString(tag.toLower()), JsString(id));
}

} // namespace TorrentSearch
