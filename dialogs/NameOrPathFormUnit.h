#pragma once
// A one-line entry with an optional folder picker, returning what was entered.
// The caller sets the caption, the prompt and the initial text, hides the
// "..." button when no folder is wanted, shows it modally, reads Value after
// an OK result and frees it.
#include "ModalResults.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TClickLabel;

class TNameOrPathForm : public QDialog
{
    Q_OBJECT

public:
    explicit TNameOrPathForm(QWidget *parent = nullptr);

    QLabel *cxLabel1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QLineEdit *cxTextEdit1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    TClickLabel *Image1 = nullptr;

    // The entered text after OK, empty after Cancel.
    QString Value;

    // The folder picker's title.
    static const char *const BrowseFolderTitle;
    // Asks for a folder; returns it, or empty when cancelled. Unset: Qt's
    // folder dialog. Tests answer it.
    std::function<QString(QWidget *parent, const QString &title, const QString &startFolder)> BrowseFolder;

    void Button1Click();
    void Button2Click();
    void SpeedButton1Click();

protected:
    void reject() override;

private:
    void Image1Click();
};
