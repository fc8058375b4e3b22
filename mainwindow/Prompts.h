#pragma once
// Every question and notice the start-up and the main window put to the user
// goes through here, so tests answer them without a modal dialog.
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QWidget;

enum class TPromptAnswer
{
    Yes,
    No,
    Cancel
};

// How a question offering to go ahead looks: a warning or a plain question.
enum class TPromptKind
{
    Warning,
    Confirmation
};

class IPrompts
{
public:
    virtual ~IPrompts() = default;
    // Yes/No, No the default; true for Yes.
    virtual bool AskYesNo(const QString &caption, const QString &text, QWidget *parent) = 0;
    // A notice with an OK button.
    virtual void Inform(const QString &caption, const QString &text, QWidget *parent) = 0;

    // The questions below have safe answers by default, so a prompter that
    // does not know them never lets a command go ahead.

    // Yes/No/Cancel, Cancel the default; closing the dialog is Cancel.
    virtual TPromptAnswer AskYesNoCancel(const QString &caption, const QString &text, QWidget *parent)
    {
        (void)caption, (void)text, (void)parent;
        return TPromptAnswer::Cancel;
    }
    // Yes/No/Cancel with Yes the default, so Enter goes ahead: for offers the
    // user is expected to take. Closing the dialog is Cancel. A prompter that
    // does not know it asks as AskYesNoCancel.
    virtual TPromptAnswer AskYesFirst(TPromptKind kind, const QString &caption, const QString &text,
                                      QWidget *parent)
    {
        (void)kind;
        return AskYesNoCancel(caption, text, parent);
    }
    // A notice that something failed; shown as Inform by a prompter that does
    // not know it.
    virtual void InformError(const QString &caption, const QString &text, QWidget *parent)
    {
        Inform(caption, text, parent);
    }
    // A one-line entry filled with text; true for OK, with text the entry.
    virtual bool AskText(const QString &caption, const QString &label, QString &text, QWidget *parent)
    {
        (void)caption, (void)label, (void)text, (void)parent;
        return false;
    }
    // The last question before powering off: Yes/No/Cancel with a countdown
    // of seconds that answers Yes.
    virtual TPromptAnswer AskPowerOff(const QString &caption, const QString &text, int seconds,
                                      QWidget *parent)
    {
        (void)seconds;
        return AskYesNoCancel(caption, text, parent);
    }
    // An existing file to open (filter in Qt's form, "Name (*.ext)"); empty
    // when the user cancelled.
    virtual QString ChooseOpenFile(const QString &caption, const QString &folder, const QString &filter,
                                   const QString &defaultSuffix, QWidget *parent)
    {
        (void)caption, (void)folder, (void)filter, (void)defaultSuffix, (void)parent;
        return {};
    }
    // The start-up offer to handle torrent files (the association dialog,
    // whose check box sets alwaysPerformCheck at once); true for Yes.
    virtual bool AskAssociation(QAction *alwaysPerformCheck, QWidget *parent)
    {
        (void)alwaysPerformCheck, (void)parent;
        return false;
    }
    // The first run's configuration wizard, a modal window: open shows it.
    // A prompter that does not know it leaves it closed.
    virtual void OpenFirstRunWizard(const std::function<void()> &open) { (void)open; }
};

// Plain message boxes without an icon.
class TMessageBoxPrompts : public IPrompts
{
public:
    bool AskYesNo(const QString &caption, const QString &text, QWidget *parent) override;
    void Inform(const QString &caption, const QString &text, QWidget *parent) override;
    TPromptAnswer AskYesNoCancel(const QString &caption, const QString &text, QWidget *parent) override;
    // Centred, with the kind's icon and caption ("Warning", "Confirm").
    TPromptAnswer AskYesFirst(TPromptKind kind, const QString &caption, const QString &text,
                              QWidget *parent) override;
    // Centred, with the error icon and the caption "Error".
    void InformError(const QString &caption, const QString &text, QWidget *parent) override;
    bool AskText(const QString &caption, const QString &label, QString &text, QWidget *parent) override;
    QString ChooseOpenFile(const QString &caption, const QString &folder, const QString &filter,
                           const QString &defaultSuffix, QWidget *parent) override;
    // The countdown dialog: Yes by default after the seconds, the link hidden.
    TPromptAnswer AskPowerOff(const QString &caption, const QString &text, int seconds,
                              QWidget *parent) override;
    // The association dialog itself.
    bool AskAssociation(QAction *alwaysPerformCheck, QWidget *parent) override;
    void OpenFirstRunWizard(const std::function<void()> &open) override;
};

// Writes each prompt as one line to a file and answers without showing it:
// the answer to a question is fixed when constructed.
class TRecordedPrompts : public IPrompts
{
public:
    TRecordedPrompts(const QString &fileName, bool answerYes) : m_fileName(fileName), m_answerYes(answerYes)
    {
    }
    bool AskYesNo(const QString &caption, const QString &text, QWidget *parent) override;
    void Inform(const QString &caption, const QString &text, QWidget *parent) override;
    // Yes or Cancel; the entry and the file choice are always cancelled.
    TPromptAnswer AskYesNoCancel(const QString &caption, const QString &text, QWidget *parent) override;
    bool AskText(const QString &caption, const QString &label, QString &text, QWidget *parent) override;
    QString ChooseOpenFile(const QString &caption, const QString &folder, const QString &filter,
                           const QString &defaultSuffix, QWidget *parent) override;
    // Recorded as the kind "association", answered like any question.
    bool AskAssociation(QAction *alwaysPerformCheck, QWidget *parent) override;
    // Recorded as the kind "wizard"; the window is not shown.
    void OpenFirstRunWizard(const std::function<void()> &open) override;

private:
    void Record(const char *kind, const QString &caption, const QString &text);
    QString m_fileName;
    bool m_answerYes;
};

// The prompts of this run: recorded when BRAMBLEWORTH_TEST_PROMPTS names a file
// (answered by BRAMBLEWORTH_TEST_PROMPT_ANSWER, "yes" or the default No),
// message boxes otherwise.
std::shared_ptr<IPrompts> MakeRunPrompts();
