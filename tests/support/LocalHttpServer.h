#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests. It runs on a thread of its
// own, so code under test may call it synchronously from the test's thread.
// Each path answers from a route table; unknown paths get 404. Every request
// is recorded. One request per connection ("Connection: close").
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <memory>

class QThread;

namespace bwtest {

struct HttpRoute
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The announced "Content-Length": -1 the body's size, -2 none (the body
    // then ends when the connection closes), else this number (a shorter body
    // is sent and the connection closed).
    qint64 contentLength = -1;
    // Before anything is sent.
    int delayMs = 0;
    // With chunkSize > 0 the body goes out in pieces this big, chunkIntervalMs apart.
    int chunkSize = 0;
    int chunkIntervalMs = 0;
    // >= 0: after the headers and this many body bytes the connection is held
    // open and nothing more is sent (a stalled server).
    qint64 stallAfter = -1;

    static HttpRoute Text(const QByteArray &body, int status = 200);
    static HttpRoute Redirect(const QByteArray &location, int status = 302);
};

struct HttpRequestRecord
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray Path() const; // without the query
    QByteArray Header(const QByteArray &name) const;
};

class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    quint16 Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path ("/x/y?z").
    QString Url(const QString &path) const;

    // path is matched without its query.
    void SetRoute(const QByteArray &path, const HttpRoute &route);
    QList<HttpRequestRecord> Requests() const;
    int RequestCount(const QByteArray &path) const;

    // Internal: the server thread asks for routes and records requests here.
    HttpRoute RouteFor(const QByteArray &path) const;
    void Record(const HttpRequestRecord &request);

private:
    class Worker;
    mutable QMutex m_lock;
    QList<QPair<QByteArray, HttpRoute>> m_routes;
    QList<HttpRequestRecord> m_requests;
    std::unique_ptr<QThread> m_thread;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
};

// A body in the gzip format, for "Content-Encoding: gzip" responses.
QByteArray Gzip(const QByteArray &data);

} // namespace bwtest
