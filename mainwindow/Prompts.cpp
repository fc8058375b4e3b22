#include "Prompts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

bool TMessageBoxPrompts::AskYesNo(const QString &caption, const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TMessageBoxPrompts::Inform(const QString &caption, const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool TRecordedPrompts::AskYesNo(const QString &caption, const QString &text, QWidget *)
{
    Record("question", caption, text);
    return m_answerYes;
}

void TRecordedPrompts::Inform(const QString &caption, const QString &text, QWidget *)
{
    Record("message", caption, text);
}

void TRecordedPrompts::Record(const char *kind, const QString &caption, const QString &text)
{
    QFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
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
