// The first showing's questions: the offer to handle torrent files (asked
// only while its check is on and the association is missing) and the
// first-run wizard (opened once, by the first run only).
#include "AssociateUnit.h"
#include "AssociationArea.h"
#include "Registry.h"
#include "SessionArea.h"
#include "ShellAssociation.h"
#include "SoundPlayer.h"
#include "WindowFixture.h"
#include "WizardFormUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace windowtest;

namespace {

class TFirstShowPrompts : public TRecordingPrompts
{
public:
    bool answerAssociation = false;
    QStringList asked;
    int wizardOpened = 0;
    bool AskAssociation(QAction *alwaysCheck, QWidget *) override
    {
        asked << QStringLiteral("association, check %1").arg(alwaysCheck && alwaysCheck->isChecked());
        return answerAssociation;
    }
    void OpenFirstRunWizard(const std::function<void()> &open) override
    {
        ++wizardOpened;
        open();
    }
};

class TRecordingSound : public ISoundPlayer
{
public:
    QStringList played;
    void Play(const QString &source) override { played << source; }
};

// The window's registry options of a start, and no association left by an
// earlier test of this process.
void StoreStart(bool wizardFirstRun, bool alwaysCheck)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
    reg.WriteString("WizardFirstRun", wizardFirstRun ? "1" : "0");
    reg.WriteString("AssociatePerformCheck", alwaysCheck ? "1" : "0");
    QFile::remove(ShellAssociation::MimeAppsFile());
}

bool Associated()
{
    return TAssociationArea::IsFileAssociated(".torrent", "Brambleworth");
}

struct FirstShowWindow
{
    TSettingsObjects objects;
    Fixture f;
    std::shared_ptr<TFirstShowPrompts> prompts = std::make_shared<TFirstShowPrompts>();
    std::shared_ptr<TRecordingSound> sound = std::make_shared<TRecordingSound>();
    std::unique_ptr<TBrambleworthForm> form;

    void Make()
    {
        TMainFormServices s = f.Services();
        s.prompts = prompts;
        s.sound = sound;
        form = std::make_unique<TBrambleworthForm>(std::move(s));
    }
};

// Closes the first modal wizard once it is up, noting the page it shows;
// polls from inside the wizard's own event loop.
void RejectWizardWhenModal(int *page)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, page] {
        if (auto *wizard = qobject_cast<TWizardForm *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            *page = wizard->PageIndex();
            wizard->reject();
        }
    });
    poll->start();
}

} // namespace

TEST(FirstShowing, TheAssociationIsOfferedOnlyWhenCheckedAndMissing)
{
    const struct
    {
        const char *what;
        bool alwaysCheck;
        bool associatedBefore;
        bool answerYes;
        bool wantAsked;
        bool wantAssociated;
    } cases[] = {
        {"missing, Yes registers it", true, false, true, true, true},
        {"missing, No leaves it", true, false, false, true, false},
        {"already in place: no question", true, true, true, false, true},
        {"check cleared: never asked", false, false, true, false, false},
    };
    for (const auto &c : cases) {
        StoreStart(false, c.alwaysCheck);
        FirstShowWindow w;
        w.prompts->answerAssociation = c.answerYes;
        w.Make();
        if (c.associatedBefore) {
            w.form->Association().RegisterAssociation();
            ASSERT_TRUE(Associated()) << c.what;
        }
        ASSERT_EQ(w.form->Action("actAlwaysPerformCheck")->isChecked(), c.alwaysCheck) << c.what;
        w.form->StartShown(false);
        EXPECT_EQ(w.prompts->asked, c.wantAsked ? QStringList{"association, check 1"} : QStringList{})
            << c.what;
        EXPECT_EQ(w.sound->played, c.wantAsked ? QStringList{":/sounds/dog_bark_wav.wav"} : QStringList{})
            << c.what;
        EXPECT_EQ(Associated(), c.wantAssociated) << c.what;
        // The session starts whatever the answer.
        EXPECT_EQ(w.f.queued.count("TCreateSession"), 1) << c.what;
        // Asked once per process: a later showing does not ask again.
        w.form->popOpenHideClick();
        w.form->popOpenHideClick();
        EXPECT_EQ(w.prompts->asked.size(), c.wantAsked ? 1 : 0) << c.what;
    }
}

TEST(FirstShowing, TheDialogsCheckBoxWritesTheOptionWhateverTheAnswer)
{
    StoreStart(false, true);
    FirstShowWindow w;
    w.Make();
    QAction *check = w.form->Action("actAlwaysPerformCheck");
    // The real prompter shows the dialog; the user clears the box and says No.
    TMessageBoxPrompts real;
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TAssociateDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->cxAlwaysPerformCheck->click();
        dlg->BtnNo->click();
    });
    EXPECT_FALSE(real.AskAssociation(check, w.form.get()));
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(Associated());
}

TEST(FirstShowing, TheFirstRunOpensTheWizardOnceAndALaterRunDoesNot)
{
    for (const bool firstRun : {true, false}) {
        StoreStart(firstRun, false);
        FirstShowWindow w;
        w.Make();
        w.form->StartShown(false);
        EXPECT_EQ(w.form->Session().FirstRun, firstRun);
        int page = -1;
        RejectWizardWhenModal(&page);
        // The deferred start-up, as its timer would run it.
        w.form->Session().InitSessionTimerTimer();
        EXPECT_EQ(w.prompts->wizardOpened, firstRun ? 1 : 0);
        EXPECT_EQ(page, firstRun ? 0 : -1) << "the wizard opens on its engines page";
        // The stored flag is spent: the next start is no first run.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brambleworth"));
        EXPECT_EQ(reg.ReadString("WizardFirstRun"), "0");
        if (!firstRun) {
            // Nothing modal is left waiting for the next test.
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
}

TEST(FirstShowing, RecordedPromptsAnswerBothWithoutShowingAWindow)
{
    const QString file = bwtest::TestRoot() + "/recorded-prompts";
    QFile::remove(file);
    TRecordedPrompts recorded(file, false);
    bool opened = false;
    EXPECT_FALSE(recorded.AskAssociation(nullptr, nullptr));
    recorded.OpenFirstRunWizard([&] { opened = true; });
    EXPECT_FALSE(opened);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("\"kind\":\"association\"")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("Confirm association with torrent files"));
    EXPECT_TRUE(lines[1].contains("\"kind\":\"wizard\"")) << lines[1].toStdString();
}
