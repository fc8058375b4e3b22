#include "HelpCommands.h"

#include "AboutUnit.h"
#include "FeedbackFormUnit.h"
#include "HelpViewerUnit.h"
#include "RibbonLanguage.h"
#include "RibbonWidget.h"

#include <QAction>

namespace {
QAction *MakeAction(QObject *parent, const char *caption, const char *name, const char *hint)
{
    auto *a = new QAction(QString::fromUtf8(caption), parent);
    a->setObjectName(QLatin1String(name));
    if (hint) a->setToolTip(QString::fromUtf8(hint));
    return a;
}
} // namespace

THelpCommands::THelpCommands(QWidget *mainWindow, THelpServices services)
    : QObject(mainWindow), m_main(mainWindow), m_services(std::move(services))
{
    Contents = MakeAction(this, "&Contents", "dxBarLargeButtonHelpContents", "Help Contents");
    HomePage = MakeAction(this, "&Home Page", "dxBarLargeButtonHelpHomepage", "Home Page");
    About = MakeAction(this, "&About...", "dxBarLargeButtonHelpAbout", nullptr);
    Submit = MakeAction(this, "Submit Feedback or a Bug Report", "dxBarLargeButtonSubmit",
                        "Submit Feedback or a Bug Report");
    Wizard = MakeAction(this, "&Wizard", "dxBarLargeButtonWizard", "Wizard");
    connect(Contents, &QAction::triggered, this, &THelpCommands::ShowHelp);
    connect(HomePage, &QAction::triggered, this, [this] { Help::OpenHomePage(m_main); });
    connect(About, &QAction::triggered, this, &THelpCommands::ShowAbout);
    connect(Submit, &QAction::triggered, this, &THelpCommands::ShowFeedback);
    connect(Wizard, &QAction::triggered, this, &THelpCommands::ShowWizard);
    // Kept hidden under the window until a ribbon group takes it.
    LanguageList = new TLanguageList(mainWindow);
    LanguageList->hide();
    connect(LanguageList, &TLanguageList::chosen, this, &THelpCommands::ChooseLanguage);
    const int language = RibbonLanguage::WindowLanguageIndex(m_main);
    LanguageList->SetChosen(language);
    LanguageList->Translate(language);
}

void THelpCommands::AddTo(TRibbonWidget *ribbon)
{
    TRibbonGroup *group = ribbon->AddGroup(TRibbonWidget::TabHelp, QStringLiteral("Help"),
                                           {Contents, HomePage, About, Submit, Wizard});
    group->AddWidget(LanguageList);
}

void THelpCommands::ShowHelp()
{
    Help::ShowHelp(m_main, m_services.helpFile.isEmpty() ? Help::HelpFileName() : m_services.helpFile);
}

void THelpCommands::ShowAbout()
{
    ShowAboutForm(m_main);
}

void THelpCommands::ShowFeedback()
{
    ShowFeedbackForm(m_main);
}

TWizardForm *THelpCommands::NewWizard()
{
    TWizardForm *form =
        NewWizardForm(m_main, m_services.devices ? m_services.devices() : QVector<TWizardDevice>{},
                      m_services.engines ? m_services.engines() : QVector<TWizardEngine>{});
    if (!form) return nullptr;
    // Queued, as the window's rebuilds run after the wizard is gone.
    if (m_services.rebuildDevices)
        connect(form, &TWizardForm::rebuildDevices, this, m_services.rebuildDevices, Qt::QueuedConnection);
    if (m_services.refillEngines)
        connect(form, &TWizardForm::refillEngines, this, m_services.refillEngines, Qt::QueuedConnection);
    return form;
}

void THelpCommands::ShowWizard()
{
    if (TWizardForm *form = NewWizard()) form->ShowOnEnginesPage();
}

void THelpCommands::ShowWizardOnDevices()
{
    if (TWizardForm *form = NewWizard()) {
        form->ShowOnDevicesPage();
    } else if (TWizardForm *open = WizardForm(); open && open->isVisible()) {
        // One wizard at a time: the one open comes to the front.
        open->raise();
        open->activateWindow();
    }
}

void THelpCommands::ChooseLanguage(int entry)
{
    if (!RibbonLanguage::ChooseLanguage(entry, RibbonLanguage::WindowLanguageIndex(m_main))) return;
    LanguageList->SetChosen(entry);
    LanguageList->Translate(entry);
    emit languageChanged(entry);
    if (m_services.showBalloon)
        m_services.showBalloon(QLatin1String(RibbonLanguage::BalloonTitle),
                               QLatin1String(RibbonLanguage::BalloonText));
}
