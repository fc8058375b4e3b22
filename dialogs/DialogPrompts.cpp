#include "DialogPrompts.h"

#include "DialogsUnit.h"

bool TMessageBoxDialogPrompts::Confirm(const QString &text, QWidget *parent)
{
    return MessageDlgCentered(text, TMsgDlgType::mtConfirmation, QMessageBox::Yes | QMessageBox::No,
                              parent) == QMessageBox::Yes;
}

void TMessageBoxDialogPrompts::Inform(const QString &text, QWidget *parent)
{
    ShowMessageCentered(text, TMsgDlgType::mtInformation, parent);
}
