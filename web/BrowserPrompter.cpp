#include "BrowserPrompter.h"

#include <QMessageBox>

TBrowserAnswer TMessageBoxBrowserPrompter::Ask(const QString &text, bool withCancel, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, parent ? parent->window()->windowTitle() : QString(), text,
                    QMessageBox::Yes | QMessageBox::No |
                        (withCancel ? QMessageBox::Cancel : QMessageBox::NoButton),
                    parent ? parent->window() : nullptr);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return TBrowserAnswer::Yes;
    case QMessageBox::No:
        return TBrowserAnswer::No;
    default:
        return withCancel ? TBrowserAnswer::Cancel : TBrowserAnswer::No;
    }
}
