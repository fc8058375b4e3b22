/*
 * Holds two IPrompts implementations. TMessageBoxPrompts shows real modal dialogs.
 * TRecordedPrompts appends one compact JSON line per prompt to a file and returns the answer fixed
 * when it was built. MakeRunPrompts chooses between them from environment variables. Several
 * message-box methods ignore the caption because the centred dialog helpers they call are given
 * none.
 */
#include "Prompts.h"

#include "AssociateUnit.h"
#include "DialogArt.h"
#include "DialogsUnit.h"
#include "ModalResults.h"
#include "MsgDlgUnit.h"
#include "NameOrPathFormUnit.h"
#include "WizardFormUnit.h"

#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>

bool TMessageBoxPrompts::AskYesNo(const QString &caption, const QString &text, QWidget *parent)
{
    // The text is shown as plain text, so markup appears literally. No is the default, so Enter
    // declines.
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TMessageBoxPrompts::Inform(const QString &caption, const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

namespace {
// A Yes/No/Cancel question of this type, with this button the default.
TPromptAnswer AskThreeWay(const QString &text, TMsgDlgType type, QMessageBox::StandardButton byDefault,
                          QWidget *parent)
{
    // Any other result, including closing the dialog, maps to Cancel.
    switch (MessageDlgCenteredDef(text, type, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  byDefault, parent)) {
    case QMessageBox::Yes:
        return TPromptAnswer::Yes;
    case QMessageBox::No:
        return TPromptAnswer::No;
    default:
        return TPromptAnswer::Cancel;
    }
}
} // namespace

TPromptAnswer TMessageBoxPrompts::AskYesNoCancel(const QString &, const QString &text, QWidget *parent)
{
    return AskThreeWay(text, TMsgDlgType::mtConfirmation, QMessageBox::Cancel, parent);
}

TPromptAnswer TMessageBoxPrompts::AskYesFirst(TPromptKind kind, const QString &, const QString &text,
                                              QWidget *parent)
{
    // Warning gets the warning type; every other kind is asked as a confirmation.
    const TMsgDlgType type =
        kind == TPromptKind::Warning ? TMsgDlgType::mtWarning : TMsgDlgType::mtConfirmation;
    return AskThreeWay(text, type, QMessageBox::Yes, parent);
}

void TMessageBoxPrompts::InformError(const QString &, const QString &text, QWidget *parent)
{
    ShowMessageCentered(text, TMsgDlgType::mtError, parent);
}

bool TMessageBoxPrompts::AskText(const QString &caption, const QString &label, QString &text, QWidget *parent)
{
    // The program's own name window, without its folder button: a name is asked.
    TNameOrPathForm dialog;
    dialog.setWindowTitle(caption);
    dialog.cxLabel1->setText(label);
    dialog.cxTextEdit1->setText(text);
    // The folder button is hidden because only a name is asked for. text changes only when the
    // dialog returns mrOk.
    dialog.SpeedButton1->hide();
    dialog.adjustSize();
    // The dialog is centred on parent only when one is given.
    if (parent) CenterFormOn(parent, &dialog);
    if (dialog.exec() != mrOk) return false;
    text = dialog.Value;
    return true;
}

QString TMessageBoxPrompts::ChooseOpenFile(const QString &caption, const QString &folder,
                                           const QString &filter, const QString &defaultSuffix,
                                           QWidget *parent)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(defaultSuffix);
    // Cancelling or selecting nothing gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

bool TRecordedPrompts::AskYesNo(const QString &caption, const QString &text, QWidget *)
{
    Record("question", caption, text);
    return m_answerYes;
}

bool TRecordedPrompts::AskAssociation(QAction *, QWidget *)
{
    Record("association", QLatin1String(TAssociateDlg::Caption), TAssociateDlg::QuestionText());
    return m_answerYes;
}

void TRecordedPrompts::OpenFirstRunWizard(const std::function<void()> &)
{
    Record("wizard", QLatin1String(TWizardForm::Caption), QString());
}

void TRecordedPrompts::Inform(const QString &caption, const QString &text, QWidget *)
{
    Record("message", caption, text);
}

TPromptAnswer TRecordedPrompts::AskYesNoCancel(const QString &caption, const QString &text, QWidget *)
{
    Record("question", caption, text);
    // A recorded Yes/No/Cancel answers Yes or Cancel, never No.
    return m_answerYes ? TPromptAnswer::Yes : TPromptAnswer::Cancel;
}

bool TRecordedPrompts::AskText(const QString &caption, const QString &label, QString &, QWidget *)
{
    Record("entry", caption, label);
    // The entry is always cancelled, so text is left untouched.
    return false;
}

QString TRecordedPrompts::ChooseOpenFile(const QString &caption, const QString &, const QString &filter,
                                         const QString &, QWidget *)
{
    Record("open", caption, filter);
    return {};
}

void TRecordedPrompts::Record(const char *kind, const QString &caption, const QString &text)
{
    // The file is reopened for appending on every call. If it cannot be opened, the prompt goes
    // unrecorded without any error.
    QFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    // QJsonObject sorts its keys, so a question is written as
    // {"caption":"Exit","kind":"question","text":"Quit now?"}.
    const QJsonObject line{{"kind", QLatin1String(kind)}, {"caption", caption}, {"text", text}};
    f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

std::shared_ptr<IPrompts> MakeRunPrompts()
{
    const QString file = qEnvironmentVariable("BRAMBLEWORTH_TEST_PROMPTS");
    if (!file.isEmpty())
        return std::make_shared<TRecordedPrompts>(
            file,
            qEnvironmentVariable("BRAMBLEWORTH_TEST_PROMPT_ANSWER").compare("yes", Qt::CaseInsensitive) == 0);
    return std::make_shared<TMessageBoxPrompts>();
}

TPromptAnswer TMessageBoxPrompts::AskPowerOff(const QString &caption, const QString &text, int seconds,
                                              QWidget *parent)
{
    // The dialog counts down the given seconds with Yes as its default button.
    TMsgDlgForm dialog(nullptr, caption, TMsgDlgBtn::mbYes, TMsgDlgType::mtCustom,
                       MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}), seconds);
    dialog.SetMessage(text);
    // Label1 is hidden so that only the message and the buttons remain.
    dialog.Label1->hide();
    if (parent) CenterFormOn(parent, &dialog);
    // Any result other than mrYes or mrNo, closing included, is Cancel.
    switch (dialog.exec()) {
    case mrYes:
        return TPromptAnswer::Yes;
    case mrNo:
        return TPromptAnswer::No;
    default:
        return TPromptAnswer::Cancel;
    }
}

bool TMessageBoxPrompts::AskAssociation(QAction *alwaysPerformCheck, QWidget *parent)
{
    return TAssociateDlg::Ask(alwaysPerformCheck, parent) == mrYes;
}

void TMessageBoxPrompts::OpenFirstRunWizard(const std::function<void()> &open)
{
    // An empty function leaves the wizard unopened.
    if (open) open();
}
