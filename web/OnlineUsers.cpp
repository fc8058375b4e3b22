#include "OnlineUsers.h"

#include "ErrorLogUnit.h"
#include "HttpClient.h"
#include "VendorService.h"

#include <QRegularExpression>
#include <QThread>
#include <QUrl>

namespace OnlineUsers {

int NextInterval(int interval)
{
    switch (interval) {
    case 60000:
        return 300000;
    case 300000:
        return 600000;
    case 600000:
        return 900000;
    default:
        return 1800000;
    }
}

bool ParseAnswer(const QByteArray &body, int &a, int &b)
{
    const QString first =
        QString::fromUtf8(body).section(QRegularExpression(QStringLiteral("\r\n|\n|\r")), 0, 0);
    const qsizetype bar = first.indexOf(u'|');
    if (bar < 0) return false;
    bool okA = false, okB = false;
    const int x = first.left(bar).trimmed().toInt(&okA);
    const int y = first.mid(bar + 1).trimmed().toInt(&okB);
    if (!okA || !okB) return false;
    a = x;
    b = y;
    return true;
}

QString LabelText(int a, int b)
{
    return QStringLiteral("Online Users: %1 / %2").arg(a).arg(b);
}

} // namespace OnlineUsers

void TOnlineBlink::Start()
{
    m_running = true;
    m_elapsed = 0;
}

bool TOnlineBlink::StartIfIdle()
{
    if (m_running) return false;
    Start();
    return true;
}

bool TOnlineBlink::Step()
{
    if (!m_running) return false;
    m_elapsed += StepMs;
    if (m_elapsed <= LimitMs) {
        m_image = m_image == ImageOn ? ImageOff : ImageOn;
        return false;
    }
    m_image = ImageOff;
    m_running = false;
    return true;
}

class TCheckOnlineUsers::Worker : public QObject
{
    Q_OBJECT
public:
    Worker(TCheckOnlineUsers *owner, QString id) : m_owner(owner), m_id(std::move(id)) {}

public slots:
    void Request()
    {
        const QString url = VendorService::Url(QStringLiteral("/users/onlineusers.asp?id=") +
                                               QString::fromLatin1(QUrl::toPercentEncoding(m_id)));
        if (url.isEmpty()) return; // no service, no request
        THttpRequest request;
        request.url = url;
        request.connectTimeoutMs = m_owner->connectTimeoutMs;
        request.timeoutMs = m_owner->totalTimeoutMs;
        request.maxBodyBytes = 4096;
        const THttpResult result = THttpClient().Perform(request);
        int a = 0, b = 0;
        if (result.ok && OnlineUsers::ParseAnswer(result.body, a, b)) {
            emit m_owner->onlineUsers(a, b);
            return;
        }
        const QString status = result.status ? QString::number(result.status) : QString();
        if (!result.ok)
            ErrorLog().Log("[TCheckOnlineUsers] (Response=%s) %s: %s", status, HttpErrorName(result.error),
                           result.message);
        else
            ErrorLog().Log(
                "[TCheckOnlineUsers] (Response=%s) %s: %s", status, "EConvertError",
                QStringLiteral("'%1' is not two numbers").arg(QString::fromUtf8(result.body.left(80))));
    }

private:
    TCheckOnlineUsers *m_owner;
    QString m_id;
};

TCheckOnlineUsers::TCheckOnlineUsers(const QString &installationId, QObject *parent) : QObject(parent)
{
    m_thread = new QThread;
    m_worker = new Worker(this, installationId);
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
}

TCheckOnlineUsers::~TCheckOnlineUsers()
{
    StopLoop();
    if (!m_thread->isRunning()) {
        delete m_worker; // never started: nothing delivers the deferred delete
        m_worker = nullptr;
    }
    delete m_thread;
}

void TCheckOnlineUsers::Start()
{
    if (!m_thread->isRunning() && !m_thread->isFinished()) m_thread->start();
}

void TCheckOnlineUsers::RequestCount()
{
    QMetaObject::invokeMethod(m_worker, &Worker::Request, Qt::QueuedConnection);
}

void TCheckOnlineUsers::StopLoop()
{
    if (m_thread->isRunning()) {
        m_thread->quit();
        m_thread->wait();
        m_worker = nullptr;
    }
}

#include "OnlineUsers.moc"
