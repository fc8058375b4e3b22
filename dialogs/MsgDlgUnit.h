#pragma once
// A modal question that answers by itself: the default button's caption counts
// down the seconds left, and at zero the default button is clicked. For
// questions that must not block a program nobody is watching.
#include "DialogsUnit.h"
#include "ModalResults.h"

#include <QDialog>
#include <QtGlobal>
#include <initializer_list>

class QPushButton;
class QTextEdit;
class QTimer;
class TClickLabel;

// The message-dialog button kinds; a set of them is a 16-bit mask, bit n = kind n.
enum class TMsgDlgBtn : quint8
{
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore
};
using TMsgDlgButtons = quint16;

constexpr TMsgDlgButtons MsgDlgButtons(std::initializer_list<TMsgDlgBtn> kinds)
{
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn kind : kinds)
        set |= TMsgDlgButtons(1u << unsigned(kind));
    return set;
}

// Yes 6, No 7, OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5.
int ModalResultOf(TMsgDlgBtn kind);

class TMsgDlgForm : public QDialog
{
    Q_OBJECT

public:
    // An empty caption takes the type's ("Warning!", "Error!", "Information",
    // "Confirmation"; the main window's caption for mtCustom). Not shown yet:
    // the caller fills MsgMemo, may hide Label1, and shows it modally.
    TMsgDlgForm(QWidget *owner, const QString &caption, TMsgDlgBtn defaultButton, TMsgDlgType dlgType,
                TMsgDlgButtons buttons, int seconds);

    QTimer *Timer1;
    QTextEdit *MsgMemo;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;
    TClickLabel *Label1;
    TClickLabel *Image1;

    // Sets the message (shown centred).
    void SetMessage(const QString &text);

    TMsgDlgBtn DefaultButton() const { return m_defaultKind; }
    TMsgDlgType DlgType() const { return m_dlgType; }
    TMsgDlgButtons Buttons() const { return m_buttons; }
    int Seconds() const { return m_seconds; }
    // The button that answers by default and shows the countdown.
    QPushButton *DefaultPushButton() const { return m_defaultButton; }

    // One tick of the countdown; the timer calls it every second while shown.
    void Timer1Timer();

    // The plain caption of a button kind ("&Yes") and its countdown form ("&Yes [%d sec]").
    static QString CaptionOf(TMsgDlgBtn kind);
    static QString CountdownCaptionOf(TMsgDlgBtn kind, int seconds);

protected:
    void showEvent(QShowEvent *event) override;
    // Closing from the frame or with Escape answers Cancel.
    void reject() override;

private:
    void SetButton(QPushButton *button, TMsgDlgBtn kind);
    void Label1Click();
    void Image1Click();

    TMsgDlgBtn m_defaultKind;
    TMsgDlgType m_dlgType;
    TMsgDlgButtons m_buttons;
    int m_seconds;
    QPushButton *m_defaultButton = nullptr;
    TMsgDlgBtn m_defaultButtonKind = TMsgDlgBtn::mbNo; // the kind m_defaultButton really has
};
