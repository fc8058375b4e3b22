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

namespace SingleInstance {
constexpr quint32 KindArgs = 11111111; // the command line block
constexpr quint32 KindShow = 1;        // show the running window; no answer
constexpr quint32 KindTerminate = 2;   // orderly exit; answered once started
constexpr quint32 KindMacro = 3;       // shell macro lines; answered 1 or 0
constexpr quint32 KindState = 4;       // is the running instance shutting down? 1 or 0

// A larger frame is refused without being read.
constexpr quint32 MaxPayload = 1u << 20;
constexpr int HeaderSize = 8;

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

private:
    QByteArray m_buffer;
};

// "<runtime dir>/<name>.sock"; the runtime dir is $XDG_RUNTIME_DIR, else Qt's
// per-user runtime folder. Never a bare name, which would land in /tmp.
QString SocketPath(const QString &name);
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
    void SetErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    std::unique_ptr<QLocalServer> m_server;
    QHash<QLocalSocket *, SingleInstance::TFrameReader> m_readers;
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
    QString ErrorString() const { return m_socket.errorString(); }

    bool Send(quint32 kind, const QByteArray &payload, int timeoutMs);
    // Sends and waits for the u32 answer; nullopt on a time-out or a closed line.
    std::optional<quint32> Request(quint32 kind, const QByteArray &payload, int timeoutMs);
    void Disconnect();

private:
    QLocalSocket m_socket;
    QByteArray m_pending;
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
