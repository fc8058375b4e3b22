#pragma once
// The single-instance channel: one user-only local socket per user session.
// The first process listens; a later one connects and sends framed requests
// (little-endian u32 kind, u32 length, payload); some kinds get a u32 answer.
#include <QByteArray>
#include <QHash>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QTimer;

namespace SingleInstance {
constexpr quint32 KindArgs = 11111111; // the command line block
constexpr quint32 KindShow = 1;        // show the running window; no answer
constexpr quint32 KindTerminate = 2;   // orderly exit; answered once started
constexpr quint32 KindMacro = 3;       // shell macro lines; answered 1 or 0
constexpr quint32 KindState = 4;       // is the running instance shutting down? 1 or 0

// A larger frame is refused without being read.
constexpr quint32 MaxPayload = 1u << 20;
constexpr int HeaderSize = 8;

// What one local process can make the listener hold: requests are read from
// at most MaxConnections connections at a time, each a few seconds per frame
// (FrameTimeoutMs); up to MaxWaiting more wait their turn, each read no
// further than ReadChunk bytes; any beyond are closed at once.
constexpr int MaxConnections = 8;
constexpr int MaxWaiting = 32;
constexpr qint64 ReadChunk = 64 * 1024;
constexpr int FrameTimeoutMs = 5000;

// The longest path a local socket can listen on (the address holds 108 bytes
// with its NUL; Qt needs one more).
constexpr int MaxSocketPathBytes = 106;

QByteArray EncodeFrame(quint32 kind, const QByteArray &payload = {});
QByteArray EncodeAnswer(quint32 answer);

// Each argument as UTF-8 followed by a NUL, then one more NUL.
QByteArray EncodeArgsBlock(const QStringList &args);
// The texts of a block up to its first empty one. Nothing past the block is
// read: a block that is empty or does not end in a NUL is malformed (nullopt).
std::optional<QStringList> DecodeArgsBlock(const QByteArray &block);

// Splits a byte stream into frames.
class TFrameReader
{
public:
    enum class Result
    {
        NeedMore,
        Frame,
        Bad // a length past MaxPayload; the stream cannot be resynchronised
    };
    void Append(const QByteArray &bytes) { m_buffer += bytes; }
    Result Next(quint32 &kind, QByteArray &payload);
    qint64 Buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
};

// "<runtime dir>/<name>.sock"; the runtime dir is $XDG_RUNTIME_DIR, else Qt's
// per-user runtime folder. Never a bare name, which would land in /tmp. When
// that path is too long for a local socket, "<temp dir>/brambleworth-<uid>/
// <name>.sock" instead, in a folder only this user may use (made when
// missing); when that folder cannot be used, the long path.
QString SocketPath(const QString &name);

// The short per-user folder SocketPath falls back to.
QString ShortSocketFolder();
// Makes `dir` (mode 0700) when it is missing and checks that it is a folder
// of this user that nobody else may enter; empty when it is, else why not.
QString PreparePrivateFolder(const QString &dir);
} // namespace SingleInstance

// The listening side. Requests arrive in order per connection and are handed
// to the handler on the listener's thread; its answer, if any, is written back.
class TSingleInstanceServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<std::optional<quint32>(quint32 kind, const QByteArray &payload)>;
    using ErrorHandler = std::function<void(const QString &text)>;

    explicit TSingleInstanceServer(QObject *parent = nullptr);
    ~TSingleInstanceServer() override;

    // Listens at path with user-only access, first removing a socket file that
    // no process listens on any more.
    bool Listen(const QString &path);
    QString ErrorString() const { return m_error; }
    bool AddressInUse() const { return m_addressInUse; }
    bool IsListening() const;
    QString Path() const { return m_path; }
    void Close();

    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    // Dropped and refused connections are reported here too.
    void SetErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }
    void SetFrameTimeout(int ms) { m_frameTimeoutMs = ms; }

    // Bytes received and not yet handled, over every connection.
    qint64 BufferedBytes() const;

private:
    struct TConnection
    {
        SingleInstance::TFrameReader reader;
        QTimer *deadline = nullptr; // owned by the socket
    };

    void OnNewConnection();
    void Activate(QLocalSocket *socket);
    void OnReadyRead(QLocalSocket *socket);
    void OnDeadline(QLocalSocket *socket);
    // Stops reading `socket` and lets the next waiting one in. An answer
    // already written is still delivered when `flush` is set.
    void Drop(QLocalSocket *socket, bool flush);
    void ReportError(const QString &text);

    std::unique_ptr<QLocalServer> m_server;
    QHash<QLocalSocket *, TConnection> m_readers;
    QList<QLocalSocket *> m_waiting;
    int m_frameTimeoutMs = SingleInstance::FrameTimeoutMs;
    bool m_refusing = false;
    Handler m_handler;
    ErrorHandler m_onError;
    QString m_path;
    QString m_error;
    bool m_addressInUse = false;
};

// The sending side; blocking, for use before any event loop runs.
class TSingleInstanceClient
{
public:
    enum class Connect
    {
        Connected,
        NoServer, // no socket, or nobody listening on it
        Failed
    };
    Connect ConnectTo(const QString &path, int timeoutMs);
    // A new connection to the same path: an answer that came too late on the
    // old one can then never be taken for the answer to a later request.
    Connect Reconnect(int timeoutMs) { return ConnectTo(m_path, timeoutMs); }
    QString ErrorString() const { return m_socket.errorString(); }

    bool Send(quint32 kind, const QByteArray &payload, int timeoutMs);
    // Sends and waits for the u32 answer; nullopt on a time-out or a closed line.
    std::optional<quint32> Request(quint32 kind, const QByteArray &payload, int timeoutMs);
    void Disconnect();

private:
    QLocalSocket m_socket;
    QByteArray m_pending;
    QString m_path;
};

// The decision of a starting process: become the first instance (with a
// listening server) or talk to the running one (with a connected client).
struct TInstanceClaim
{
    enum class Role
    {
        First,
        Second,
        Error
    };
    Role role = Role::Error;
    std::unique_ptr<TSingleInstanceServer> server;
    std::unique_ptr<TSingleInstanceClient> client;
    QString error;
};
TInstanceClaim ClaimInstance(const QString &path, int connectTimeoutMs = 1000);
