#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <zlib.h>

namespace bwtest {

// Builds a plain-text answer with the given status. Only the Content-Type header is set here; the
// length header is added when the answer is sent.
HttpRoute HttpRoute::Text(const QByteArray &body, int status)
{
    HttpRoute r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "text/plain"}};
    return r;
}

// Builds an answer that carries only a Location header and no body.
HttpRoute HttpRoute::Redirect(const QByteArray &location, int status)
{
    HttpRoute r;
    r.status = status;
    r.headers = {{"Location", location}};
    return r;
}

// Drops the query, so "/feed?x=1" gives "/feed"; a target without '?' comes back whole.
QByteArray HttpRequestRecord::Path() const
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// Compares names without regard to case and returns the first match, or an empty array when the
// header is absent.
QByteArray HttpRequestRecord::Header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

namespace {

// Maps the few codes the tests use to reason phrases. Any other code is sent with the generic
// phrase "Status".
QByteArray ReasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// One accepted connection: reads one request, then sends the route's answer.
class Connection : public QObject
{
public:
    // The Connection is a child of the socket, so it is deleted with the socket, which itself is
    // deleted later once the peer disconnects.
    Connection(QTcpSocket *socket, LocalHttpServer *owner) : QObject(socket), m_socket(socket), m_owner(owner)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { OnRead(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void OnRead()
    {
        // After one answer, further bytes are read and thrown away so they do not pile up in the
        // socket.
        if (m_answered) {
            m_socket->readAll();
            return;
        }
        m_buffer += m_socket->readAll();
        // Nothing is parsed until the blank line that ends the header block has arrived.
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        HttpRequestRecord request;
        // Lines are split on LF and trimmed, which also removes the CR of each CR LF.
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            // A colon at position 0 or no colon at all means there is no header name, so the line
            // is skipped.
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing Content-Length reads as 0, so no body is waited for.
        const qsizetype length = request.Header("Content-Length").toLongLong();
        // Waits until the whole body is in. For example, with the headers ending at 100, a
        // 110-byte buffer and a length of 20, only 110 - 104 = 6 body bytes are present, so it
        // returns and waits for more.
        if (m_buffer.size() - (end + 4) < length) return;
        request.body = m_buffer.mid(end + 4, length);
        // Set before anything is sent, so bytes arriving during a delay are not parsed as a second
        // request.
        m_answered = true;
        m_owner->Record(request);
        // The route is copied when the request arrives, so a SetRoute during the delay or the
        // chunking does not change this answer.
        m_route = m_owner->RouteFor(request.Path());
        if (m_route.delayMs > 0)
            QTimer::singleShot(m_route.delayMs, this, [this] { SendHead(); });
        else
            SendHead();
    }

    void SendHead()
    {
        const HttpRoute &r = m_route;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + ReasonOf(r.status) + "\r\n";
        for (const auto &[name, value] : r.headers)
            head += name + ": " + value + "\r\n";
        // A contentLength of -1 takes the real body size, and 0 or more is sent as given even if
        // it differs from the body. Any value below -1 sends no length header.
        if (r.contentLength == -1)
            head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        else if (r.contentLength >= 0)
            head += "Content-Length: " + QByteArray::number(r.contentLength) + "\r\n";
        // The server always closes after one answer, so each request needs its own connection.
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        m_toSend = r.body;
        // Cutting the body at stallAfter also keeps the socket open at the end, so the client
        // waits for bytes that never come.
        if (r.stallAfter >= 0) m_toSend = m_toSend.left(r.stallAfter);
        SendMore();
    }

    void SendMore()
    {
        // A chunkSize of 0 or less sends the whole remaining body in one write.
        const qsizetype piece = m_route.chunkSize > 0 ? m_route.chunkSize : m_toSend.size();
        m_socket->write(m_toSend.left(piece));
        m_toSend.remove(0, qMin(piece, m_toSend.size()));
        if (!m_toSend.isEmpty()) {
            // The next chunk is sent after chunkIntervalMs on the worker thread's event loop,
            // which keeps running meanwhile.
            QTimer::singleShot(m_route.chunkIntervalMs, this, [this] { SendMore(); });
            return;
        }
        m_socket->flush();
        if (m_route.stallAfter < 0) m_socket->disconnectFromHost(); // sends what is queued first
    }

    QTcpSocket *m_socket;
    LocalHttpServer *m_owner;
    QByteArray m_buffer;
    bool m_answered = false;
    HttpRoute m_route;
    QByteArray m_toSend;
};

} // namespace

class LocalHttpServer::Worker : public QObject
{
public:
    explicit Worker(LocalHttpServer *owner) : m_owner(owner) {}

    // Port 0 lets the system choose a free port. A return of 0 means listening failed.
    quint16 Start()
    {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) return 0;
        // Drains every pending socket, since one signal can stand for several connections.
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                new Connection(socket, m_owner);
        });
        return m_server->serverPort();
    }

    void Stop()
    {
        delete m_server; // closes the listener and every open connection
        m_server = nullptr;
    }

private:
    LocalHttpServer *m_owner;
    QTcpServer *m_server = nullptr;
};

// The blocking call waits until Start has run on the worker thread, so m_port is set before the
// constructor returns.
LocalHttpServer::LocalHttpServer() : m_thread(std::make_unique<QThread>())
{
    m_worker = new Worker(this);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->Start(); }, Qt::BlockingQueuedConnection);
}

// The server objects live on the worker thread, so Stop runs there and is waited for. The worker
// is deleted only after the thread has finished.
LocalHttpServer::~LocalHttpServer()
{
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->Stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

QString LocalHttpServer::Url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

// A path that is already present gets its route replaced; a new path is appended.
void LocalHttpServer::SetRoute(const QByteArray &path, const HttpRoute &route)
{
    QMutexLocker lock(&m_lock);
    for (auto &entry : m_routes) {
        if (entry.first == path) {
            entry.second = route;
            return;
        }
    }
    m_routes.append({path, route});
}

// An unset path gets a 404 answer with the text "not found".
HttpRoute LocalHttpServer::RouteFor(const QByteArray &path) const
{
    QMutexLocker lock(&m_lock);
    for (const auto &entry : m_routes)
        if (entry.first == path) return entry.second;
    return HttpRoute::Text("not found", 404);
}

void LocalHttpServer::Record(const HttpRequestRecord &request)
{
    QMutexLocker lock(&m_lock);
    m_requests.append(request);
}

QList<HttpRequestRecord> LocalHttpServer::Requests() const
{
    QMutexLocker lock(&m_lock);
    return m_requests;
}

// Counts by path with the query stripped, so "/a?x=1" and "/a?x=2" both count for "/a".
int LocalHttpServer::RequestCount(const QByteArray &path) const
{
    QMutexLocker lock(&m_lock);
    int n = 0;
    for (const HttpRequestRecord &r : m_requests)
        if (r.Path() == path) ++n;
    return n;
}

QByteArray Gzip(const QByteArray &data)
{
    z_stream stream = {};
    // Window bits of 15 + 16 make zlib write a gzip header and trailer instead of a raw zlib
    // stream.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The buffer is at least deflateBound in size, so one deflate call with Z_FINISH can finish
    // the stream.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    // Returns an empty array if the stream did not reach its end.
    return rc == Z_STREAM_END ? out : QByteArray();
}

} // namespace bwtest
