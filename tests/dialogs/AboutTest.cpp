// The About box and the association question: texts by language, the real
// component versions, the single instance, the footer link and the check box.
#include "AboutUnit.h"
#include "AssociateUnit.h"
#include "DialogArt.h"
#include "DialogHost.h"
#include "ModalResults.h"
#include "Registry.h"
#include "TestSupport.h"
#include "VendorService.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct LanguageGuard
{
    explicit LanguageGuard(int index) { DialogHost().LanguageIndex = index; }
    ~LanguageGuard() { DialogHost().LanguageIndex = 0; }
};

TEST(AboutForm, FrenchHeadingsAndCaption)
{
    LanguageGuard french(1);
    TAboutForm form;
    EXPECT_EQ(form.Tag, 1);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("À Propos"));
    EXPECT_EQ(form.Label2->text(), "Description du produit:");
    EXPECT_EQ(form.Memo2->toPlainText().split('\n').value(2), "Remerciements:");
    form.resize(520, 420);
    form.show();
    const QString dir = bwtest::TestRoot() + "/screens";
    QDir().mkpath(dir);
    EXPECT_TRUE(form.grab().save(dir + "/about-fr.png"));
}

TEST(AboutForm, EnglishHeadings)
{
    TAboutForm form;
    EXPECT_EQ(form.windowTitle(), "About");
    EXPECT_EQ(form.Label2->text(), "Product information:");
    EXPECT_EQ(form.Memo2->toPlainText().split('\n').value(2), "Acknowledgements:");
}

TEST(AboutForm, CreditsTheLinkedComponentsWithTheirRealVersions)
{
    const QString memo = TAboutForm::ProductLines(0).join('\n');
    for (const char *name : {"libtorrent-rasterbar 2.", "OpenSSL 3.", "Boost 1.", "libcurl ", "libxml2 2.",
                             "zlib 1.", "libclamav ", "GeoIP", "7-Zip"})
        EXPECT_TRUE(memo.contains(QLatin1String(name))) << name;
    EXPECT_TRUE(memo.contains(QStringLiteral("Qt ") + qVersion()));
    for (const char *stale : {"0.14.12.0", "1.0.0a", "1.44.0"})
        EXPECT_FALSE(memo.contains(QLatin1String(stale))) << stale;
}

TEST(AboutForm, InstallerLineOnlyWhenAnInstallerRecordedItsVersion)
{
    EXPECT_TRUE(TAboutForm::InstallerVersion().isEmpty());
    EXPECT_FALSE(TAboutForm::ProductLines(0).join('\n').contains("Inno Setup"));
    TRegistry machine(RegistryRoot::LocalMachine);
    ASSERT_TRUE(machine.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                "{0034E9B7-20C1-4700-815D-DEC1F1181142}_is1",
                                true));
    ASSERT_TRUE(machine.WriteString("Inno Setup: Setup Version", "6.2.2"));
    EXPECT_TRUE(TAboutForm::ProductLines(0).contains("Inno Setup 6.2.2 - installer"));
}

TEST(AboutForm, FooterOpensTheVendorRootOnlyWhenOneIsConfigured)
{
    QList<QUrl> opened;
    DialogHost().OpenUrl = [&](const QUrl &u) { opened.append(u); };
    {
        TAboutForm form;
        EXPECT_TRUE(form.LabelFooter->isHidden());
    }
    ASSERT_TRUE(VendorService::SetRoot("http://127.0.0.1:9/"));
    TAboutForm form;
    EXPECT_FALSE(form.LabelFooter->isHidden());
    emit form.LabelFooter->clicked();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl("http://127.0.0.1:9/"));
    DialogHost().OpenUrl = nullptr;
}

TEST(AboutForm, OnlyOneAtATime)
{
    QWidget main;
    int seen = 0;
    QTimer::singleShot(0, [&] {
        TAboutForm *first = AboutForm();
        ASSERT_NE(first, nullptr);
        ShowAboutForm(&main); // returns at once: one is open
        seen = AboutForm() == first ? 1 : 0;
        first->Button1->click();
    });
    ShowAboutForm(&main);
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(bwtest::WaitFor([] { return AboutForm() == nullptr; }));
}

TEST(AssociateDlg, UntickingWritesTheOptionAtOnceAndNoIsAnswered)
{
    QAction performCheck;
    performCheck.setCheckable(true);
    performCheck.setChecked(true);
    int answer = 0;
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TAssociateDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Confirm association with torrent files");
        EXPECT_TRUE(
            dlg->Question->text().contains("Brambleworth is not currently the default for torrent files."));
        EXPECT_TRUE(dlg->cxAlwaysPerformCheck->isChecked());
        dlg->cxAlwaysPerformCheck->click();
        EXPECT_FALSE(performCheck.isChecked());
        dlg->BtnNo->click();
    });
    answer = TAssociateDlg::Ask(&performCheck, nullptr);
    EXPECT_EQ(answer, mrNo);
    EXPECT_FALSE(performCheck.isChecked());
}

TEST(AssociateDlg, YesAnswersSixAndClosingAnswersNo)
{
    QTimer::singleShot(
        0, [] { static_cast<TAssociateDlg *>(QApplication::activeModalWidget())->BtnYes->click(); });
    EXPECT_EQ(TAssociateDlg::Ask(nullptr, nullptr), mrYes);
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(TAssociateDlg::Ask(nullptr, nullptr), mrNo);
}

} // namespace
