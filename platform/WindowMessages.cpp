#include "WindowMessages.h"

#include <QCoreApplication>
#include <QPointer>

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
