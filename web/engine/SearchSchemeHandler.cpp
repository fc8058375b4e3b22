#include "SearchSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace SearchScheme {

void Register()
{
    if (QWebEngineUrlScheme::schemeByName(Name).name() == Name) return;
    QWebEngineUrlScheme scheme(Name);
    // No host: the pages have an opaque origin of their own, and requests
    // for them never look like a network host to the browser's filters.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not a local scheme: its pages have no access to file:// addresses.
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

} // namespace SearchScheme

TSearchSchemeHandler::TSearchSchemeHandler(TSearchPageStore *store, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_store(store)
{
}

void TSearchSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // Only the program itself (no initiator) and the scheme's own pages may ask.
    const QUrl initiator = job->initiator();
    const bool allowed = initiator.isEmpty() || initiator.toString() == QLatin1String("null") ||
                         SearchScheme::IsSearchUrl(initiator);
    if (!allowed || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const std::optional<TSearchPageStore::TReply> reply = m_store->Resolve(job->requestUrl());
    if (!reply) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *buffer = new QBuffer(job);
    buffer->setData(reply->body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(reply->mimeType, buffer);
}
