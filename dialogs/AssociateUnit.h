#pragma once
// Asks at start-up whether the program shall handle torrent files and magnet
// links for this user. The check box writes the start-up check's option at
// once (through the bound action), whatever the answer.
#include <QDialog>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class TClickLabel;

class TAssociateDlg : public QDialog
{
    Q_OBJECT

public:
    // alwaysPerformCheck: the window's action behind the option
    // "AssociatePerformCheck"; may be null.
    explicit TAssociateDlg(QAction *alwaysPerformCheck, QWidget *parent = nullptr);

    TClickLabel *Image1 = nullptr;
    QLabel *Question = nullptr;
    QCheckBox *cxAlwaysPerformCheck = nullptr;
    QPushButton *BtnYes = nullptr;
    QPushButton *BtnNo = nullptr;
    int Tag = 0;

    static const char *const Caption;
    static QString QuestionText();

    // Shows the dialog modally; mrYes (6) or mrNo (7). Closing it is No.
    static int Ask(QAction *alwaysPerformCheck, QWidget *parent);

private:
    QAction *m_action;
};
