#pragma once
// Questions and notices the dialogs put to the user go through here, so tests
// answer them without a modal message box.
#include <QString>
#include <memory>

class QWidget;

class IDialogPrompts
{
public:
    virtual ~IDialogPrompts() = default;
    // A confirmation with Yes and No, centred on parent; true for Yes.
    virtual bool Confirm(const QString &text, QWidget *parent) = 0;
    // An information notice with OK, centred on parent.
    virtual void Inform(const QString &text, QWidget *parent) = 0;
};

// Centred message boxes.
class TMessageBoxDialogPrompts : public IDialogPrompts
{
public:
    bool Confirm(const QString &text, QWidget *parent) override;
    void Inform(const QString &text, QWidget *parent) override;
};
