#pragma once
// The Help tab's commands: the guide, the home page, the About box, the
// feedback form, the wizard and the language list, each opening its window
// once. The window supplies what they need through THelpServices.
#include "WizardFormUnit.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QWidget;
class TLanguageList;
class TRibbonWidget;

struct THelpServices
{
    // The wizard's tables as the window holds them (nine devices, seventeen
    // engines), and the two rebuilds it asks for when it ends, in this order.
    std::function<QVector<TWizardDevice>()> devices;
    std::function<QVector<TWizardEngine>()> engines;
    std::function<void(const QVector<bool> &checked)> rebuildDevices;
    std::function<void(const QVector<bool> &checked)> refillEngines;
    // The tray balloon (title, text), shown with the information icon.
    std::function<void(const QString &title, const QString &text)> showBalloon;
    // Empty: the file beside the program.
    QString helpFile;
};

class THelpCommands : public QObject
{
    Q_OBJECT

public:
    THelpCommands(QWidget *mainWindow, THelpServices services);

    QAction *Contents = nullptr; // "&Contents"
    QAction *HomePage = nullptr; // "&Home Page"
    QAction *About = nullptr;    // "&About..."
    QAction *Submit = nullptr;   // "Submit Feedback or a Bug Report"
    QAction *Wizard = nullptr;   // "&Wizard"
    TLanguageList *LanguageList = nullptr;

    // Adds the "Help" group to the ribbon's Help tab.
    void AddTo(TRibbonWidget *ribbon);

    void ShowHelp();
    void ShowAbout();
    void ShowFeedback();
    // Modal on the engines page (the command and the first run).
    void ShowWizard();
    // Modeless on the devices page ("Manage Devices...", "Add Devices...").
    void ShowWizardOnDevices();
    // The language list's choice.
    void ChooseLanguage(int entry);

signals:
    // After the language changed: the window keeps the index it saves.
    void languageChanged(int index);

private:
    TWizardForm *NewWizard();

    QPointer<QWidget> m_main;
    THelpServices m_services;
};
