#pragma once
// The About box: product information and the acknowledgements of the
// components the program is built on, with their real versions. Modal and
// single; the footer link opens the vendor's home page.
#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TClickLabel;

class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget *parent = nullptr);
    ~TAboutForm() override;

    TClickLabel *Image1 = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QPushButton *Button1 = nullptr;
    TClickLabel *LabelFooter = nullptr;
    // The language index, copied from the dialog host.
    int Tag = 0;

    // The memo's lines: title, an empty line, the acknowledgements heading
    // and one line per component.
    static QStringList ProductLines(int languageIndex);
    // The installer's recorded version, empty when no installer recorded one.
    static QString InstallerVersion();
    // The footer's colour under the mouse.
    static const QColor HotColor;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FooterClick();
};

// Shows the About box modally, centred on mainWindow; while one is open, nothing.
void ShowAboutForm(QWidget *mainWindow);
// The About box while it exists; nullptr otherwise.
TAboutForm *AboutForm();
