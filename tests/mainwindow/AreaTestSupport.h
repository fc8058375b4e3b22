#pragma once
// What tests of areas on a bare window share: a window that hands its replies
// to the context as the main window does, and prompts that record what they
// were asked and answer No.
#include "Prompts.h"
#include "WindowContext.h"

#include <QEvent>
#include <QMainWindow>
#include <QStringList>

namespace areatest {

class TReplyWindow : public QMainWindow
{
public:
    TWindowContext *context = nullptr;

protected:
    void customEvent(QEvent *e) override
    {
        if (!context || !context->Replies().Dispatch(e)) QMainWindow::customEvent(e);
    }
};

class TRecordingPrompts : public IPrompts
{
public:
    QStringList shown;
    bool AskYesNo(const QString &, const QString &text, QWidget *) override
    {
        shown << text;
        return false;
    }
    void Inform(const QString &, const QString &text, QWidget *) override { shown << text; }
};

} // namespace areatest
