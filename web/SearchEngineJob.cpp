#include "SearchEngineJob.h"

#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "HttpClient.h"
#include "SafeXml.h"
#include "SearchTransforms.h"

namespace {

// Parses the document and nothing else: any error is the document's.
const QByteArray ParseOnly = R"(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/><xsl:template match="/"/></xsl:stylesheet>)";

} // namespace

TSearchEngineObject::TSearchEngineObject(int tabId, const QUrl &pageUrl, int siteIndex,
                                         const QString &searchId, const QString &query,
                                         const TSearchSite &site, const TSearchJobOptions &options,
                                         TWorkDoneEvent onDone)
    : TCustomWorkObject(std::move(onDone)), SiteIndex(siteIndex), SearchId(searchId), Query(query),
      TabId(tabId), PageUrl(pageUrl), Site(site), m_options(options)
{
}

bool TSearchEngineObject::ShuttingDown() const
{
    return (m_options.ShuttingDown && m_options.ShuttingDown->load()) || Global().GetTerminating();
}

THttpResult TSearchEngineObject::Fetch()
{
    THttpRequest request;
    request.url = QString(Site.SearchUrl).replace(QLatin1String("%s"), TorrentSearch::QueryForSiteUrl(Query));
    request.connectTimeoutMs = m_options.ConnectTimeoutMs;
    request.stallTimeoutSec = qMax(1, m_options.ReadTimeoutMs / 1000);
    request.timeoutMs = m_options.TimeLimitMs;
    request.maxBodyBytes = 16 * 1024 * 1024;
    request.abortFlag = m_options.ShuttingDown.get();
    // The callbacks run inside Perform, on this thread.
    QString status = QStringLiteral("connecting");
    bool limitHit = false;
    request.onHeaders = [&](int code, const THttpHeaders &) { status = QStringLiteral("HTTP %1").arg(code); };
    request.onProgress = [&](qint64 received, qint64) {
        status = QStringLiteral("receiving, %1 bytes").arg(received);
        limitHit = ShuttingDown() || TickDiff(StartTick, TickCountMs()) > quint32(m_options.TimeLimitMs);
        return !limitHit;
    };
    StartTick = TickCountMs();
    const THttpResult result = THttpClient().Perform(request);
    if (result.ok) return result;
    if (limitHit || result.error == THttpError::Aborted || result.error == THttpError::Timeout ||
        ShuttingDown())
        throw Exception(QStringLiteral("[DoOnStatus] %1 aborted  (%2)")
                            .arg(Site.Name, status + QStringLiteral(": ") + HttpErrorName(result.error)));
    throw Exception(HttpErrorName(result.error) + QStringLiteral(": ") + result.message);
}

void TSearchEngineObject::DoWork()
{
    SearchTransforms::Init();
    const QString &name = Site.Name;
    const QString xmlPath =
        SpecialFolder(CSIDL_APPDATA) + QStringLiteral("Brambleworth/%1_%2.xml").arg(SiteIndex).arg(name);

    const THttpResult reply = Fetch();
    QString text =
        TorrentSearch::DecodeReply(reply.body, HttpHeaderValue(reply.headers, "Content-Type")).trimmed();
    if (!TorrentSearch::LooksLikeXml(text))
        throw Exception(QStringLiteral("Not an xml file %1").arg(xmlPath));
    text = TorrentSearch::DropDeclaration(text);
    text = TorrentSearch::ApplySiteFixes(SiteIndex, text);
    if (ShuttingDown()) throw Exception(QStringLiteral("Terminating %1").arg(name));

    const QByteArray xml = text.toUtf8();
    QString error;
    if (!SafeXml::Transform(ParseOnly, xml, &error)) throw Exception(error);

    bool cached = false;
    const std::optional<QByteArray> sheet =
        SearchTransforms::Load(m_options.DataFolder, name, &error, &cached);
    if (!sheet) throw Exception(QStringLiteral("Failed to load %1.xslt.bin").arg(name));
    if (ShuttingDown()) throw Exception(QStringLiteral("Terminating %1").arg(name));

    std::optional<QByteArray> out = SafeXml::Transform(*sheet, xml, &error);
    if (!out) throw Exception(QStringLiteral("Failed to transformNode %1").arg(name));
    QString why;
    std::optional<QJsonArray> results = TorrentSearch::ResultsOf(QString::fromUtf8(*out), &why);
    if (!results && cached) {
        // The page gets data only: a cached transform that writes anything
        // else gives way to the shipped one.
        ErrorLog().Log("[TSearchEngineObject.DoWork] %s.xslt.bin refused, the shipped transform is used: %s",
                       name, why);
        out = SafeXml::Transform(SearchTransforms::Default(name), xml, &error);
        if (out) results = TorrentSearch::ResultsOf(QString::fromUtf8(*out), &why);
    }
    if (!results) throw Exception(QStringLiteral("Failed to transformNode %1").arg(name));
    ResultScript = TorrentSearch::ResultScriptOf(SiteIndex, *results, Site.HomeUrl);
}
