#pragma once
// How many users are online, as the vendor service reports it: a worker
// thread serves requests one after the other; the window asks at growing
// intervals, blinking the status icon before each request.
#include <QObject>
#include <QString>

class QThread;

namespace OnlineUsers {

inline constexpr int FirstInterval = 60000;
// 60000 -> 300000 -> 600000 -> 900000 -> 1800000, which stays.
int NextInterval(int interval);
// The first line "A|B" as two integers; false for anything else.
bool ParseAnswer(const QByteArray &body, int &a, int &b);
QString LabelText(int a, int b);

} // namespace OnlineUsers

// The icon's blinking before a request: 500 ms steps; up to 10000 ms each
// step toggles the image, the first step past it asks for the request.
class TOnlineBlink
{
public:
    static constexpr int StepMs = 500;
    static constexpr int LimitMs = 10000;
    static constexpr int ImageOn = 143;
    static constexpr int ImageOff = 144;

    // A click starts a blink only while none runs; the timer's tick always does.
    void Start();
    bool StartIfIdle();
    bool Running() const { return m_running; }
    // One step; true when the request is due (the blink then ends).
    bool Step();
    int Image() const { return m_image; }

private:
    bool m_running = false;
    int m_elapsed = 0;
    int m_image = ImageOff;
};

// The worker: lives on its own thread; requests queued before that thread
// runs are served once it does.
class TCheckOnlineUsers : public QObject
{
    Q_OBJECT
public:
    TCheckOnlineUsers(const QString &installationId, QObject *parent = nullptr);
    ~TCheckOnlineUsers() override;

    // Starts the thread (requests made before are kept).
    void Start();
    // Queues one request; thread-safe.
    void RequestCount();
    // Ends the thread after the request in progress.
    void StopLoop();

    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 20000;

signals:
    void onlineUsers(int a, int b);

private:
    class Worker;
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
};
