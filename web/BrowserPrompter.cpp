#include "BrowserPrompter.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

TBrowserAnswer TMessageBoxBrowserPrompter::Ask(const QString &text, bool withCancel, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, parent ? parent->window()->windowTitle() : QString(), text,
                    QMessageBox::Yes | QMessageBox::No |
                        (withCancel ? QMessageBox::Cancel : QMessageBox::NoButton),
                    parent ? parent->window() : nullptr);
    // Addresses and file names come from the network: never read as markup.
    box.setTextFormat(Qt::PlainText);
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

QString SaveDownloadQuestion(const QString &folder, const QString &fileName)
{
    return QStringLiteral("The page wants to save the file\n\"%1\"\ninto the folder\n\"%2\".\nSave it?")
        .arg(fileName, QDir::toNativeSeparators(folder));
}

QString TMessageBoxBrowserPrompter::AskSaveDownload(const QString &folder, const QString &fileName,
                                                    QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, parent ? parent->window()->windowTitle() : QString(),
                    SaveDownloadQuestion(folder, fileName), QMessageBox::Save | QMessageBox::Cancel,
                    parent ? parent->window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    QPushButton *saveAs = box.addButton(QStringLiteral("Save As..."), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    const QString path = QDir(folder).filePath(fileName);
    if (box.clickedButton() == box.button(QMessageBox::Save)) return path;
    if (box.clickedButton() != saveAs) return {};
    return QFileDialog::getSaveFileName(parent ? parent->window() : nullptr, QStringLiteral("Save As"), path);
}
