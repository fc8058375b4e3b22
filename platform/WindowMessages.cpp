#include "WindowMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <deque>
#include <mutex>
#include <shared_mutex>

bool PostWindowMessage(QObject *target, int msg, std::uintptr_t wparam, std::uintptr_t lparam,
                       WindowMessageEvent::Deleter deleter)
{
    auto *ev = new WindowMessageEvent(msg, wparam, lparam, deleter);
    if (!target || !IsWindowMessageNumber(msg)) {
        delete ev;
        return false;
    }
    // Qt owns posted events and deletes undelivered ones with their receiver.
    QCoreApplication::postEvent(target, ev);
    return true;
}

namespace {

// Long enough that a few replies never wait for a second pass, short enough
// that a burst of thousands leaves room for input between slices.
constexpr qint64 SliceNs = 8'000'000;
constexpr int MinPerSlice = 256;

struct Pending
{
    int msg;
    std::uintptr_t wparam;
    std::uintptr_t lparam;
    WindowMessageEvent::Deleter deleter;
};

class TMessageInbox;

// Target → its inbox. Workers look up under the shared lock, so an inbox
// cannot be destroyed between the lookup and the post.
std::shared_mutex g_inboxesLock;
QHash<const QObject *, TMessageInbox *> g_inboxes;

QEvent::Type DrainEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Lives in its target's thread and goes with the target.
class TMessageInbox : public QObject
{
public:
    explicit TMessageInbox(QObject *target) : m_target(target) {}

    ~TMessageInbox() override
    {
        {
            std::unique_lock registry(g_inboxesLock);
            g_inboxes.remove(m_target);
        }
        std::lock_guard lock(m_lock);
        for (const Pending &p : m_pending)
            if (p.deleter && p.lparam) p.deleter(p.lparam);
    }

    // Called with the registry's shared lock held.
    void Push(const Pending &p)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_lock);
            m_pending.push_back(p);
            wake = !std::exchange(m_drainPosted, true);
        }
        if (wake) QCoreApplication::postEvent(this, new QEvent(DrainEventType()));
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != DrainEventType()) return QObject::event(e);
        Drain();
        return true;
    }

private:
    void Drain()
    {
        {
            std::lock_guard lock(m_lock);
            m_drainPosted = false;
        }
        const QPointer<QObject> alive(this);
        QObject *const target = m_target;
        QElapsedTimer slice;
        slice.start();
        for (int delivered = 0;; ++delivered) {
            if (delivered >= MinPerSlice && slice.nsecsElapsed() > SliceNs) return;
            Pending p;
            bool wakeAgain = false;
            {
                std::lock_guard lock(m_lock);
                if (m_pending.empty()) return;
                p = m_pending.front();
                m_pending.pop_front();
                // One drain event stays queued while more wait: it carries on
                // after this slice, or inside a nested event loop a handler runs.
                if (!m_pending.empty() && !m_drainPosted) wakeAgain = m_drainPosted = true;
            }
            if (wakeAgain) QCoreApplication::postEvent(this, new QEvent(DrainEventType()));
            WindowMessageEvent message(p.msg, p.wparam, p.lparam, p.deleter);
            QCoreApplication::sendEvent(target, &message);
            // A handler may destroy the target, and the inbox with it.
            if (!alive) return;
        }
    }

    QObject *const m_target;
    std::mutex m_lock;
    std::deque<Pending> m_pending;
    bool m_drainPosted = false;
};

TMessageInbox *NewInbox(QObject *target)
{
    auto *inbox = new TMessageInbox(target);
    if (inbox->thread() != target->thread()) inbox->moveToThread(target->thread());
    QObject::connect(target, &QObject::destroyed, [inbox] { delete inbox; });
    return inbox;
}

} // namespace

bool PostBatchedWindowMessage(QObject *target, int msg, std::uintptr_t wparam, std::uintptr_t lparam,
                              WindowMessageEvent::Deleter deleter)
{
    if (!target || !IsWindowMessageNumber(msg)) {
        if (deleter && lparam) deleter(lparam);
        return false;
    }
    const Pending p{msg, wparam, lparam, deleter};
    {
        std::shared_lock registry(g_inboxesLock);
        if (TMessageInbox *inbox = g_inboxes.value(target)) {
            inbox->Push(p);
            return true;
        }
    }
    std::unique_lock registry(g_inboxesLock);
    TMessageInbox *&inbox = g_inboxes[target];
    if (!inbox) inbox = NewInbox(target);
    // Pushed under the exclusive lock: the same guarantee, taken rarely.
    inbox->Push(p);
    return true;
}
