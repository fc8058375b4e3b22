#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QStandardPaths>
#include <QtEndian>

namespace SingleInstance {
namespace {
void AppendU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}
} // namespace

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

QString SocketPath(const QString &name)
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(dir).filePath(name + QStringLiteral(".sock"));
}
} // namespace SingleInstance

using namespace SingleInstance;

TSingleInstanceServer::TSingleInstanceServer(QObject *parent) : QObject(parent) {}

TSingleInstanceServer::~TSingleInstanceServer()
{
    Close();
}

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
        m_error = m_server->errorString();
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

void TSingleInstanceServer::Close()
{
    if (!m_server) return;
    for (auto it = m_readers.keyBegin(); it != m_readers.keyEnd(); ++it) {
        (*it)->disconnect(this);
        (*it)->abort();
        (*it)->deleteLater();
    }
    m_readers.clear();
    m_server->close();
    m_server.reset();
}

void TSingleInstanceServer::OnNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        m_readers.insert(socket, TFrameReader());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_readers.remove(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) OnReadyRead(socket);
    }
}

void TSingleInstanceServer::OnReadyRead(QLocalSocket *socket)
{
    auto it = m_readers.find(socket);
    if (it == m_readers.end()) return;
    it->Append(socket->readAll());
    for (;;) {
        it = m_readers.find(socket); // a handler may have closed the server
        if (it == m_readers.end()) return;
        quint32 kind = 0;
        QByteArray payload;
        const TFrameReader::Result r = it->Next(kind, payload);
        if (r == TFrameReader::Result::NeedMore) return;
        if (r == TFrameReader::Result::Bad) {
            if (m_onError) m_onError(QStringLiteral("Invalid data structure passed in WM_COPYDATA"));
            socket->write(EncodeAnswer(0));
            socket->flush();
            m_readers.remove(socket);
            socket->disconnectFromServer();
            return;
        }
        std::optional<quint32> answer;
        if (m_handler) answer = m_handler(kind, payload);
        if (answer && m_readers.contains(socket)) {
            socket->write(EncodeAnswer(*answer));
            socket->flush();
        }
    }
}

TSingleInstanceClient::Connect TSingleInstanceClient::ConnectTo(const QString &path, int timeoutMs)
{
    m_socket.abort();
    m_socket.connectToServer(path);
    if (m_socket.waitForConnected(timeoutMs)) return Connect::Connected;
    switch (m_socket.error()) {
    case QLocalSocket::ServerNotFoundError:
    case QLocalSocket::ConnectionRefusedError:
        return Connect::NoServer;
    default:
        return Connect::Failed;
    }
}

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

std::optional<quint32> TSingleInstanceClient::Request(quint32 kind, const QByteArray &payload, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    if (!Send(kind, payload, timeoutMs)) return std::nullopt;
    while (m_pending.size() < 4) {
        if (m_socket.bytesAvailable() == 0) {
            if (deadline.hasExpired() || m_socket.state() != QLocalSocket::ConnectedState)
                return std::nullopt;
            if (!m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                if (m_socket.bytesAvailable() == 0) return std::nullopt;
            }
        }
        m_pending += m_socket.readAll();
    }
    const quint32 answer = qFromLittleEndian<quint32>(m_pending.constData());
    m_pending.remove(0, 4);
    return answer;
}

void TSingleInstanceClient::Disconnect()
{
    if (m_socket.state() == QLocalSocket::ConnectedState) {
        m_socket.disconnectFromServer();
        if (m_socket.state() != QLocalSocket::UnconnectedState) m_socket.waitForDisconnected(1000);
    }
    m_socket.abort();
}

TInstanceClaim ClaimInstance(const QString &path, int connectTimeoutMs)
{
    TInstanceClaim claim;
    // Two starts racing must not both find no listener and then remove each
    // other's socket: the connect-or-listen step runs under a lock file (a
    // lock left by a crashed process is taken over).
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(5000)) {
        claim.error = QStringLiteral("Cannot lock %1").arg(lock.fileName());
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
            claim.error = client->ErrorString();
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
