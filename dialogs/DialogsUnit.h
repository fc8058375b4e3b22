#pragma once
// Modal message dialogs centred on a parent window.
#include <QMessageBox>
#include <QRect>

class QWidget;

enum class TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom
};

void ShowMessageCentered(const QString &text, TMsgDlgType type, QWidget *parent);
QMessageBox::StandardButton MessageDlgCentered(const QString &text, TMsgDlgType type,
                                               QMessageBox::StandardButtons buttons, QWidget *parent);
QMessageBox::StandardButton MessageDlgCenteredDef(const QString &text, TMsgDlgType type,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton, QWidget *parent);

// Places form over the middle of parent, kept inside parent's screen with a
// 20-pixel margin.
void CenterFormOn(QWidget *parent, QWidget *form);
// The placement itself: the form's rectangle for a parent rectangle, a form
// size and the available area of the parent's screen.
QRect CenteredRect(const QRect &parent, const QSize &form, const QRect &screen);

// Buttons needing administrator rights show no shield here.
inline void SetButtonShield(QWidget *, bool) {}
