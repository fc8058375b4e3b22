#pragma once
#include "WindowMessages.h"
#include "WorkQueueUnit.h"

#include <QObject>
#include <memory>
#include <vector>

namespace enginetest {

constexpr const char *Hash = "0123456789abcdef0123456789ABCDEF01234567";

// Stands in for the main window: takes every posted reply and keeps its job.
class ReplyCatcher : public QObject
{
public:
    std::vector<int> Messages;
    std::vector<std::unique_ptr<TCustomWorkObject>> Jobs;

protected:
    void customEvent(QEvent *e) override
    {
        if (auto *m = dynamic_cast<WindowMessageEvent *>(e)) {
            Messages.push_back(m->Msg());
            Jobs.emplace_back(m->Take<TCustomWorkObject>());
        }
    }
};

} // namespace enginetest

#include <QString>
#include <ostream>
// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
