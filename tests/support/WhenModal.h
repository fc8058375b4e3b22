#pragma once
// Runs act on the first modal dialog of type T once it is up; polls from
// inside the dialog's own event loop, so nothing depends on how long it takes.
#include <QApplication>
#include <QTimer>
#include <functional>

template <typename T> void WhenModal(const std::function<void(T *)> &act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}
