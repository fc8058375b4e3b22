#pragma once
// Dialog prompts that answer No and keep every text they were given.
#include "DialogPrompts.h"

#include <QStringList>

class RecordingDialogPrompts : public IDialogPrompts
{
public:
    bool Confirm(const QString &text, QWidget *) override
    {
        notices.append(text);
        return false;
    }
    void Inform(const QString &text, QWidget *) override { notices.append(text); }
    QStringList notices;
};
