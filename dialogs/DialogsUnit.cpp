#include "DialogsUnit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

int CenterAxis(int parentPos, int parentSize, int formSize, int screenStart, int screenSize)
{
    int pos = parentPos + (parentSize - formSize) / 2;
    if (pos + formSize > screenStart + screenSize)
        pos = screenStart + screenSize - (formSize + 20);
    else if (pos < screenStart)
        pos = screenStart + 20;
    return pos;
}

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

QString CaptionOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Warning");
    case TMsgDlgType::mtError:
        return QStringLiteral("Error");
    case TMsgDlgType::mtInformation:
        return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Confirm");
    case TMsgDlgType::mtCustom:
        break;
    }
    return QGuiApplication::applicationDisplayName();
}

} // namespace

QRect CenteredRect(const QRect &parent, const QSize &form, const QRect &screen)
{
    return QRect(CenterAxis(parent.x(), parent.width(), form.width(), screen.x(), screen.width()),
                 CenterAxis(parent.y(), parent.height(), form.height(), screen.y(), screen.height()),
                 form.width(), form.height());
}

void CenterFormOn(QWidget *parent, QWidget *form)
{
    if (!parent || !form) return;
    // The parent's own screen, so dialogs land on the monitor the user looks at.
    QScreen *screen = parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A window given its size keeps it (the guide's reading size), grown only
    // to show its content; any other takes the size its content asks for.
    if (form->testAttribute(Qt::WA_Resized))
        form->resize(form->size().expandedTo(form->minimumSizeHint()));
    else
        form->adjustSize();
    form->move(CenteredRect(parent->frameGeometry(), form->frameGeometry().size(), area).topLeft());
}

QMessageBox::StandardButton MessageDlgCenteredDef(const QString &text, TMsgDlgType type,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton, QWidget *parent)
{
    QMessageBox box(IconOf(type), CaptionOf(type), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    if (parent) CenterFormOn(parent, &box);
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton MessageDlgCentered(const QString &text, TMsgDlgType type,
                                               QMessageBox::StandardButtons buttons, QWidget *parent)
{
    return MessageDlgCenteredDef(text, type, buttons, QMessageBox::NoButton, parent);
}

void ShowMessageCentered(const QString &text, TMsgDlgType type, QWidget *parent)
{
    MessageDlgCentered(text, type, QMessageBox::Ok, parent);
}
