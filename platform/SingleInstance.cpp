/*
 * Ensures a single running instance per socket path and carries requests from later starts to it.
 * ClaimInstance takes a lock file beside the path. It then either connects to a listener, taking
 * the Second role with a client, or starts one, taking the First role with a server. A request is
 * a frame: a little-endian 32-bit kind, a little-endian 32-bit length, then the payload. An answer
 * is a single little-endian 32-bit word. The server serves a limited number of connections at once
 * and queues or refuses the rest. Each active connection has a deadline timer that restarts after
 * every frame. The client works by blocking waits.
 */
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace SingleInstance {
namespace {
// The byte order is fixed at little-endian, so both ends agree whatever the host order.
void AppendU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}
} // namespace

// Example: kind 1 with payload "ab" gives the 10 bytes 01 00 00 00 02 00 00 00 'a' 'b'.
QByteArray EncodeFrame(quint32 kind, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(HeaderSize + payload.size());
    AppendU32(out, kind);
    AppendU32(out, quint32(payload.size()));
    out += payload;
    return out;
}

QByteArray EncodeAnswer(quint32 answer)
{
    QByteArray out;
    AppendU32(out, answer);
    return out;
}

// Each argument is UTF-8 followed by a NUL, and one more NUL ends the list: ["a","bc"] gives
// "a\0bc\0\0", and an empty list gives "\0".
QByteArray EncodeArgsBlock(const QStringList &args)
{
    QByteArray block;
    for (const QString &a : args) {
        block += a.toUtf8();
        block += '\0';
    }
    block += '\0';
    return block;
}

// A block that is empty or lacks a final NUL is malformed. Decoding stops at the first empty text,
// so "a\0bc\0\0" gives ["a","bc"], and "a\0" gives ["a"] as well.
std::optional<QStringList> DecodeArgsBlock(const QByteArray &block)
{
    if (block.isEmpty() || block.back() != '\0') return std::nullopt;
    QStringList texts;
    qsizetype pos = 0;
    while (pos < block.size()) {
        const qsizetype end = block.indexOf('\0', pos); // found: the block ends in NUL
        if (end == pos) break;
        texts << QString::fromUtf8(block.constData() + pos, end - pos);
        pos = end + 1;
    }
    return texts;
}

// Takes at most one whole frame off the front of the buffer; NeedMore and Bad leave the buffer
// untouched. The length is checked against MaxPayload before waiting for the payload, so an
// oversized length is refused at once instead of being buffered.
TFrameReader::Result TFrameReader::Next(quint32 &kind, QByteArray &payload)
{
    if (m_buffer.size() < HeaderSize) return Result::NeedMore;
    const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + 4);
    if (length > MaxPayload) return Result::Bad;
    if (m_buffer.size() < HeaderSize + qsizetype(length)) return Result::NeedMore;
    kind = qFromLittleEndian<quint32>(m_buffer.constData());
    payload = m_buffer.mid(HeaderSize, length);
    m_buffer.remove(0, HeaderSize + length);
    return Result::Frame;
}

namespace {
// XDG_RUNTIME_DIR is used only when it names an existing folder; otherwise Qt's runtime location
// is used. The result is "<folder>/<name>.sock".
QString RuntimeSocketPath(const QString &name)
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(dir).filePath(name + QStringLiteral(".sock"));
}

// The limit is measured in encoded bytes, which is how the path reaches the socket address.
bool Fits(const QString &path)
{
    return QFile::encodeName(path).size() <= MaxSocketPathBytes;
}
} // namespace

QString ShortSocketFolder()
{
    // This is one folder per effective user id under the temp folder, so different users never
    // share it.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("brambleworth-%1").arg(::geteuid()));
}

// An empty result means the folder can be used; anything else is a sentence describing the
// problem. mkdir creates the folder with mode 0700, and an existing one is accepted and then
// checked. lstat does not follow a symbolic link, so a link put there fails the folder test.
QString PreparePrivateFolder(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("%1 cannot be made: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("%1 cannot be read: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    // Someone else's folder, or one others may write to, could hold a socket
    // of theirs under our name that a second start would talk to.
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(dir);
    if (st.st_uid != ::geteuid()) return QStringLiteral("%1 belongs to another user").arg(dir);
    // Any group or other permission bit counts as open.
    if (st.st_mode & 077) return QStringLiteral("%1 is open to other users").arg(dir);
    return {};
}

// The runtime path is preferred. The short folder is tried only when that path is too long. If it
// fails too, the long path comes back, so Listen fails and ListenFailureText can explain why.
QString SocketPath(const QString &name)
{
    const QString path = RuntimeSocketPath(name);
    if (Fits(path)) return path;
    const QString folder = ShortSocketFolder();
    const QString shortPath = QDir(folder).filePath(name + QStringLiteral(".sock"));
    if (Fits(shortPath) && PreparePrivateFolder(folder).isEmpty()) return shortPath;
    return path;
}
} // namespace SingleInstance

using namespace SingleInstance;

namespace {
// Why a listener could not start, in words a user can act on.
QString ListenFailureText(const QString &path, QAbstractSocket::SocketError error, const QString &detail)
{
    // Causes are checked in order: path length first, then a missing folder, then the listener's
    // error kind.
    const QString start = QStringLiteral("Brambleworth cannot listen on its instance socket %1: ").arg(path);
    const QString dir = QFileInfo(path).path();
    if (!Fits(path)) {
        QString text = start + QStringLiteral("the path is %1 bytes long, more than the %2 a local socket "
                                              "allows. Set XDG_RUNTIME_DIR to a shorter folder.")
                                   .arg(QFile::encodeName(path).size())
                                   .arg(MaxSocketPathBytes);
        const QString problem = PreparePrivateFolder(ShortSocketFolder());
        if (!problem.isEmpty())
            text += QStringLiteral(" The short folder cannot be used either: %1.").arg(problem);
        return text;
    }
    if (!QFileInfo(dir).isDir()) return start + QStringLiteral("the folder %1 does not exist.").arg(dir);
    switch (error) {
    case QAbstractSocket::SocketAccessError:
        return start + QStringLiteral("permission denied in %1.").arg(dir);
    case QAbstractSocket::SocketResourceError:
        return start + QStringLiteral("the system is out of resources (%1).").arg(detail);
    case QAbstractSocket::AddressInUseError:
        return start + QStringLiteral("another program holds it.");
    default:
        return start + detail + QLatin1Char('.');
    }
}
} // namespace

TSingleInstanceServer::TSingleInstanceServer(QObject *parent) : QObject(parent) {}

TSingleInstanceServer::~TSingleInstanceServer()
{
    Close();
}

// Close runs first, so calling Listen again replaces the earlier server. UserAccessOption limits
// the socket to the current user. On failure, m_addressInUse records whether another listener
// holds the path, which ClaimInstance checks before retrying.
bool TSingleInstanceServer::Listen(const QString &path)
{
    Close();
    m_path = path;
    m_addressInUse = false;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only called when nobody answered on path: a file left there is stale.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        m_addressInUse = m_server->serverError() == QAbstractSocket::AddressInUseError;
        m_error = ListenFailureText(path, m_server->serverError(), m_server->errorString());
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &TSingleInstanceServer::OnNewConnection);
    return true;
}

bool TSingleInstanceServer::IsListening() const
{
    return m_server && m_server->isListening();
}

// Both active and waiting sockets are closed. disconnect(this) comes before abort, so their
// disconnected signals cannot re-enter OnReadyRead or Drop. deleteLater is used because this may
// run inside one of their own signals.
void TSingleInstanceServer::Close()
{
    if (!m_server) return;
    QList<QLocalSocket *> sockets = m_readers.keys() + m_waiting;
    m_readers.clear();
    m_waiting.clear();
    for (QLocalSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_server->close();
    m_server.reset();
}

// Counts bytes of unfinished frames plus unread socket bytes over active and waiting connections
// alike.
qint64 TSingleInstanceServer::BufferedBytes() const
{
    qint64 total = 0;
    for (auto it = m_readers.begin(); it != m_readers.end(); ++it)
        total += it->reader.Buffered() + it.key()->bytesAvailable();
    for (QLocalSocket *socket : m_waiting)
        total += socket->bytesAvailable();
    return total;
}

void TSingleInstanceServer::ReportError(const QString &text)
{
    if (m_onError) m_onError(text);
}

void TSingleInstanceServer::OnNewConnection()
{
    // Every pending connection is taken in one pass. Sockets become active up to MaxConnections,
    // wait up to MaxWaiting, and beyond that are refused. m_refusing limits the report to one line
    // until Drop empties the waiting list.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Set before the event loop first reads it.
        socket->setReadBufferSize(ReadChunk);
        if (m_readers.size() < MaxConnections) {
            Activate(socket);
        } else if (m_waiting.size() < MaxWaiting) {
            m_waiting.append(socket);
        } else {
            if (!m_refusing)
                ReportError(QStringLiteral("[TSingleInstanceServer] Too many connections on %1; "
                                           "further ones are refused until the waiting ones are served")
                                .arg(m_path));
            m_refusing = true;
            socket->abort();
            socket->deleteLater();
        }
    }
}

void TSingleInstanceServer::Activate(QLocalSocket *socket)
{
    // The timer is parented to the socket and dies with it. It starts at once, so a connection
    // must finish its first frame within m_frameTimeoutMs.
    TConnection &c = m_readers[socket];
    c.deadline = new QTimer(socket);
    c.deadline->setSingleShot(true);
    connect(c.deadline, &QTimer::timeout, this, [this, socket] { OnDeadline(socket); });
    c.deadline->start(m_frameTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        // What arrived before the close is still a request.
        OnReadyRead(socket);
        if (m_readers.contains(socket)) Drop(socket, false);
    });
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
    // It may have sent its requests and gone while it waited.
    if (m_readers.contains(socket) && socket->state() != QLocalSocket::ConnectedState) Drop(socket, false);
}

// A complete frame restarts the timer in OnReadyRead, so a timer that is active again after the
// read means the connection was served in time and is kept.
void TSingleInstanceServer::OnDeadline(QLocalSocket *socket)
{
    if (!m_readers.contains(socket)) return;
    // The event loop may have been held up past the deadline with a request
    // already on its way: take what has arrived before judging.
    socket->waitForReadyRead(0);
    OnReadyRead(socket);
    auto it = m_readers.find(socket);
    if (it == m_readers.end() || it->deadline->isActive()) return;
    // Leftover bytes decide the wording only: a request cut short, or no request at all.
    const bool partial = it->reader.Buffered() > 0 || socket->bytesAvailable() > 0;
    ReportError(QStringLiteral("[TSingleInstanceServer] Dropped a connection on %1 that %2 within %3 ms")
                    .arg(m_path, partial ? QStringLiteral("left a request unfinished")
                                         : QStringLiteral("sent no request"))
                    .arg(m_frameTimeoutMs));
    Drop(socket, false);
}

// flush=true sends a queued answer and closes gently, while false aborts. Each freed place then
// goes to the waiting sockets in arrival order, but only while the server exists.
void TSingleInstanceServer::Drop(QLocalSocket *socket, bool flush)
{
    m_readers.remove(socket);
    socket->disconnect(this);
    if (flush) {
        socket->flush();
        socket->disconnectFromServer();
    } else {
        socket->abort();
    }
    socket->deleteLater();
    while (m_server && m_readers.size() < MaxConnections && !m_waiting.isEmpty())
        Activate(m_waiting.takeFirst());
    if (m_waiting.isEmpty()) m_refusing = false; // one line per flood
}

// Reads everything available, then takes frames one at a time. Because the read buffer is capped
// at ReadChunk, a NeedMore with bytes still available reads again instead of returning. The entry
// is looked up anew after every handler call, since the handler may close the server and so remove
// it.
void TSingleInstanceServer::OnReadyRead(QLocalSocket *socket)
{
    auto it = m_readers.find(socket);
    if (it == m_readers.end()) return;
    if (socket->bytesAvailable() > 0) it->reader.Append(socket->readAll());
    for (;;) {
        it = m_readers.find(socket); // a handler may have closed the server
        if (it == m_readers.end()) return;
        quint32 kind = 0;
        QByteArray payload;
        const TFrameReader::Result r = it->reader.Next(kind, payload);
        if (r == TFrameReader::Result::NeedMore) {
            // Reading stops at the buffer's limit until it is emptied.
            if (socket->bytesAvailable() > 0) {
                it->reader.Append(socket->readAll());
                continue;
            }
            return;
        }
        // A bad frame gets the answer 0, and the connection is dropped with flushing so that the
        // answer still leaves.
        if (r == TFrameReader::Result::Bad) {
            ReportError(QStringLiteral("Invalid data structure passed in WM_COPYDATA"));
            socket->write(EncodeAnswer(0));
            Drop(socket, true);
            return;
        }
        it->deadline->start(m_frameTimeoutMs); // the next frame has its own time
        std::optional<quint32> answer;
        // A handler that returns nullopt, or no handler at all, sends no answer for that frame.
        if (m_handler) answer = m_handler(kind, payload);
        if (answer && m_readers.contains(socket)) {
            socket->write(EncodeAnswer(*answer));
            socket->flush();
        }
    }
}

TSingleInstanceClient::Connect TSingleInstanceClient::ConnectTo(const QString &path, int timeoutMs)
{
    // abort and clearing m_pending discard any earlier connection and any unread answer bytes.
    m_socket.abort();
    m_pending.clear();
    m_path = path;
    m_socket.connectToServer(path);
    if (m_socket.waitForConnected(timeoutMs)) return Connect::Connected;
    // Server-not-found and connection-refused both mean that nobody is listening, including a
    // stale socket file; only other errors count as Failed.
    switch (m_socket.error()) {
    case QLocalSocket::ServerNotFoundError:
    case QLocalSocket::ConnectionRefusedError:
        return Connect::NoServer;
    default:
        return Connect::Failed;
    }
}

// True once every byte has been written within the timeout. When the wait ends early, it reports
// whether the buffer has drained anyway.
bool TSingleInstanceClient::Send(quint32 kind, const QByteArray &payload, int timeoutMs)
{
    if (m_socket.state() != QLocalSocket::ConnectedState) return false;
    m_socket.write(EncodeFrame(kind, payload));
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !m_socket.waitForBytesWritten(int(deadline.remainingTime())))
            return m_socket.bytesToWrite() == 0;
    }
    return true;
}

// The deadline starts before Send, so the wait for the answer gets only what remains of timeoutMs.
// Bytes beyond the four answer bytes stay in m_pending for the next Request.
std::optional<quint32> TSingleInstanceClient::Request(quint32 kind, const QByteArray &payload, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    if (!Send(kind, payload, timeoutMs)) return std::nullopt;
    while (m_pending.size() < 4) {
        if (m_socket.bytesAvailable() == 0) {
            if (deadline.hasExpired() || m_socket.state() != QLocalSocket::ConnectedState)
                return std::nullopt;
            if (!m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                // A failed wait can still leave bytes behind, and those are read instead of giving
                // up.
                if (m_socket.bytesAvailable() == 0) return std::nullopt;
            }
        }
        m_pending += m_socket.readAll();
    }
    const quint32 answer = qFromLittleEndian<quint32>(m_pending.constData());
    m_pending.remove(0, 4);
    return answer;
}

// Tries a gentle close for up to 1000 ms; the final abort leaves the socket unconnected in every
// case.
void TSingleInstanceClient::Disconnect()
{
    if (m_socket.state() == QLocalSocket::ConnectedState) {
        m_socket.disconnectFromServer();
        if (m_socket.state() != QLocalSocket::UnconnectedState) m_socket.waitForDisconnected(1000);
    }
    m_socket.abort();
}

// The lock file lives only for this call; QLockFile releases it on return, so it guards the claim,
// not the running instance. There are at most two rounds. Connecting gives Second, and a connect
// error other than no-listener gives an error. A successful Listen gives First. A listen failure
// retries only when another listener took the address, and after two such rounds the last error is
// returned.
TInstanceClaim ClaimInstance(const QString &path, int connectTimeoutMs)
{
    TInstanceClaim claim;
    // Two starts racing must not both find no listener and then remove each
    // other's socket: the connect-or-listen step runs under a lock file (a
    // lock left by a crashed process is taken over).
    QLockFile lock(path + QStringLiteral(".lock"));
    // The wait lasts up to 5000 ms. The message tells a busy lock apart from a lock file that
    // cannot be made.
    if (!lock.tryLock(5000)) {
        claim.error =
            lock.error() == QLockFile::LockFailedError
                ? QStringLiteral("Brambleworth cannot start: another start holds %1.").arg(lock.fileName())
                : QStringLiteral("Brambleworth cannot start: the lock file %1 cannot be made (%2).")
                      .arg(lock.fileName(), lock.error() == QLockFile::PermissionError
                                                ? QStringLiteral("permission denied")
                                                : QStringLiteral("its folder may be missing"));
        return claim;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto client = std::make_unique<TSingleInstanceClient>();
        const auto c = client->ConnectTo(path, connectTimeoutMs);
        if (c == TSingleInstanceClient::Connect::Connected) {
            claim.role = TInstanceClaim::Role::Second;
            claim.client = std::move(client);
            return claim;
        }
        if (c == TSingleInstanceClient::Connect::Failed) {
            claim.error = QStringLiteral("Brambleworth cannot reach its running instance at %1: %2.")
                              .arg(path, client->ErrorString());
            return claim;
        }
        auto server = std::make_unique<TSingleInstanceServer>();
        if (server->Listen(path)) {
            claim.role = TInstanceClaim::Role::First;
            claim.server = std::move(server);
            return claim;
        }
        claim.error = server->ErrorString();
        // Two starts racing: the other one got there first; ask it once more.
        if (!server->AddressInUse()) return claim;
    }
    return claim;
}
