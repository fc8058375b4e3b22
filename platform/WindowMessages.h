#pragma once
// Posted window messages: a QEvent whose type is the message number itself.
// The event may own what its lparam points to (a job); an event that is
// destroyed without being taken by a handler frees it, so a message that is
// never delivered leaks nothing.
#include <QEvent>
#include <QObject>
#include <cstdint>

constexpr int WM_USER = 0x400;
constexpr int WM_APP = 0x8000;

class WindowMessageEvent : public QEvent
{
public:
    using Deleter = void (*)(std::uintptr_t lparam);

    WindowMessageEvent(int msg, std::uintptr_t wparam, std::uintptr_t lparam, Deleter deleter)
        : QEvent(QEvent::Type(msg)), m_wparam(wparam), m_lparam(lparam), m_deleter(deleter)
    {
    }
    ~WindowMessageEvent() override
    {
        if (m_deleter && m_lparam) m_deleter(m_lparam);
    }
    WindowMessageEvent(const WindowMessageEvent &) = delete;
    WindowMessageEvent &operator=(const WindowMessageEvent &) = delete;

    int Msg() const { return int(type()); }
    std::uintptr_t WParam() const { return m_wparam; }
    std::uintptr_t LParam() const { return m_lparam; }
    // The handler takes over what lparam owns.
    std::uintptr_t TakeLParam()
    {
        m_deleter = nullptr;
        return m_lparam;
    }
    template <typename T> T *Take() { return reinterpret_cast<T *>(TakeLParam()); }

private:
    std::uintptr_t m_wparam;
    std::uintptr_t m_lparam;
    Deleter m_deleter;
};

// True for numbers Qt accepts as event types (the message ranges used here).
constexpr bool IsWindowMessageNumber(int msg)
{
    return msg >= QEvent::User && msg <= QEvent::MaxUser;
}

// Thread-safe: queues the message for target's thread. Returns false (and
// frees what lparam owns) when there is no target or the number is not usable.
bool PostWindowMessage(QObject *target, int msg, std::uintptr_t wparam = 0, std::uintptr_t lparam = 0,
                       WindowMessageEvent::Deleter deleter = nullptr);

// Thread-safe, for the many replies of busy workers: messages to one target
// are gathered, one posted event per batch wakes the target's thread, and the
// batch is delivered in the order posted, in slices of a few milliseconds, so
// that input, painting and timers run between the slices of a large burst. A
// handler sees an ordinary WindowMessageEvent (sent, not posted). Messages still
// waiting when the target is destroyed are freed. Same return as
// PostWindowMessage.
bool PostBatchedWindowMessage(QObject *target, int msg, std::uintptr_t wparam = 0, std::uintptr_t lparam = 0,
                              WindowMessageEvent::Deleter deleter = nullptr);

// Deleter for an lparam that is a T* owned by the message.
template <typename T> void DeleteOwned(std::uintptr_t p)
{
    delete reinterpret_cast<T *>(p);
}
