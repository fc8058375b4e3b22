// Help: the file beside the program, the single help window, the home page
// with and without a vendor root, and the shipped guide itself.
#include "DialogHost.h"
#include "HelpViewerUnit.h"
#include "RecordingPrompts.h"
#include "TestSupport.h"
#include "VendorService.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Every test starts with recorded notices, URLs collected instead of opened in a browser, and no
// vendor root.
struct HelpFixture : ::testing::Test
{
    HelpFixture()
    {
        DialogHost().Prompts = prompts;
        // Opened URLs are appended to opened, so tests can count them and see their values.
        DialogHost().OpenUrl = [this](const QUrl &u) { opened.append(u); };
        VendorService::SetRoot("");
    }
    ~HelpFixture() override
    {
        // HelpWindow() may already be null after a test closed it; deleting null does nothing.
        delete Help::HelpWindow();
        DialogHost().Prompts.reset();
        DialogHost().OpenUrl = nullptr;
        // LanguageIndex is put back because one test steps it through 0 to 3.
        DialogHost().LanguageIndex = 0;
    }
    QString ShippedGuide() const
    {
        // BW_BIN_DIR names the folder that holds the shipped English guide.
        return QDir(qEnvironmentVariable("BW_BIN_DIR")).filePath("brambleworth.en.html");
    }
    std::shared_ptr<RecordingDialogPrompts> prompts = std::make_shared<RecordingDialogPrompts>();
    QList<QUrl> opened;
};

// HelpFileFor swaps the program's last suffix for ".en.html" or appends it when there is none.
// "/opt/bw/prog.exe" becomes "/opt/bw/prog.en.html", and the dot in the folder "b.w" is left
// alone.
TEST(HelpFile, SitsBesideTheProgramWithTheEnglishName)
{
    const struct
    {
        const char *program, *help;
    } cases[] = {{"/opt/bw/bin/brambleworth", "/opt/bw/bin/brambleworth.en.html"},
                 {"/opt/bw/prog.exe", "/opt/bw/prog.en.html"},
                 {"/opt/b.w/prog", "/opt/b.w/prog.en.html"}};
    for (const auto &c : cases)
        EXPECT_EQ(Help::HelpFileFor(c.program), c.help) << c.program;
}

TEST_F(HelpFixture, EveryLanguageReadsTheEnglishFile)
{
    // Language indices 0 to 3 all name the English guide.
    for (int language : {0, 1, 2, 3}) {
        DialogHost().LanguageIndex = language;
        EXPECT_TRUE(Help::HelpFileName().endsWith(".en.html")) << language;
    }
}

TEST_F(HelpFixture, WithTheFileOneWindowShowsItAndASecondCallRaisesTheSame)
{
    QWidget main;
    ASSERT_EQ(Help::ShowHelp(&main, ShippedGuide()), Help::TResult::Shown);
    QPointer<THelpWindow> first = Help::HelpWindow();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Brambleworth Help");
    // Minimizing first means the second ShowHelp has to restore the same window, not make a new
    // one.
    first->showMinimized();
    ASSERT_EQ(Help::ShowHelp(&main, ShippedGuide()), Help::TResult::Shown);
    EXPECT_EQ(Help::HelpWindow(), first.data());
    EXPECT_FALSE(first->isMinimized());
    // With the file present, no URL goes to the browser.
    EXPECT_TRUE(opened.isEmpty());
}

// The guide's own Close button and the Escape key end it, with or without a
// window manager's frame around it.
TEST_F(HelpFixture, TheGuideClosesByItsOwnButtonAndByEscape)
{
    QWidget main;
    // The same checks run twice: once with a mouse click on Close, once with Escape in the
    // browser.
    for (bool byKey : {false, true}) {
        ASSERT_EQ(Help::ShowHelp(&main, ShippedGuide()), Help::TResult::Shown);
        QPointer<THelpWindow> window = Help::HelpWindow();
        ASSERT_FALSE(window.isNull());
        QPushButton *close = window->ButtonClose->button(QDialogButtonBox::Close);
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(close->isVisible());
        if (byKey) {
            // The window is made active so the key event goes to it as it would for a user.
            QApplication::setActiveWindow(window);
            QTest::keyClick(window->Browser, Qt::Key_Escape);
        } else {
            QTest::mouseClick(close, Qt::LeftButton);
        }
        // Closing ends in a deferred delete, so those events are flushed before the QPointer is
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << byKey;
        EXPECT_EQ(Help::HelpWindow(), nullptr) << byKey;
    }
}

TEST_F(HelpFixture, WithoutTheFileTheHomePageOpens)
{
    // No server is needed at this address, since OpenUrl only records the URL.
    ASSERT_TRUE(VendorService::SetRoot("http://127.0.0.1:8080"));
    const QString missing = bwtest::TestRoot() + "/nothing.en.html";
    EXPECT_EQ(Help::ShowHelp(nullptr, missing), Help::TResult::HomePageOpened);
    ASSERT_EQ(opened.size(), 1);
    // The root gets a trailing slash when it is opened as the home page.
    EXPECT_EQ(opened.first(), QUrl("http://127.0.0.1:8080/"));
    EXPECT_EQ(Help::HelpWindow(), nullptr);
}

TEST_F(HelpFixture, WithoutTheFileAndWithoutAServiceTheUserIsTold)
{
    EXPECT_EQ(Help::ShowHelp(nullptr, bwtest::TestRoot() + "/nothing.en.html"), Help::TResult::NothingToShow);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(prompts->notices, QStringList({Help::NoHomePageText}));
    // OpenHomePage returns false when no root is set.
    EXPECT_FALSE(Help::OpenHomePage(nullptr));
}

TEST_F(HelpFixture, WebLinksGoToTheBrowserAndOtherSchemesAreNotFollowed)
{
    ASSERT_EQ(Help::ShowHelp(nullptr, ShippedGuide()), Help::TResult::Shown);
    QTextBrowser *browser = Help::HelpWindow()->Browser;
    // Only the https link should reach the browser. The file: URL and the in-page fragment must
    // not, and the browser's source must stay on the guide.
    emit browser->anchorClicked(QUrl("https://127.0.0.1/page"));
    emit browser->anchorClicked(QUrl("file:///etc/passwd"));
    emit browser->anchorClicked(QUrl("#options"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl("https://127.0.0.1/page"));
    EXPECT_EQ(Help::HelpWindow()->Browser->source(), QUrl::fromLocalFile(ShippedGuide()));
}

TEST_F(HelpFixture, TheShippedGuideLinksOnlyToItsOwnSections)
{
    QFile f(ShippedGuide());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << ShippedGuide().toStdString();
    const QString html = QString::fromUtf8(f.readAll());
    QStringList targets;
    // Every anchor name in the guide is collected as a possible link target.
    for (const auto &m : QRegularExpression(R"re(<a name="([^"]+)")re").globalMatch(html))
        targets << m.captured(1);
    int links = 0;
    for (const auto &m : QRegularExpression(R"re(<a href="([^"]+)")re").globalMatch(html)) {
        const QString href = m.captured(1);
        // Each href must be a fragment naming one of those anchors. ASSERT stops at the first link
        // that points anywhere else.
        ASSERT_TRUE(href.startsWith('#')) << href.toStdString();
        EXPECT_TRUE(targets.contains(href.mid(1))) << href.toStdString();
        ++links;
    }
    // More than ten links shows the scan found the guide's links and not an empty page.
    EXPECT_GT(links, 10);
    EXPECT_FALSE(html.contains("Windows"));
}

// What the reader sees: command names as the window writes them, without the
// menus' access-key markers, and where seeding is held back and set free.
TEST_F(HelpFixture, TheShippedGuideNamesCommandsAsShownAndTheDefaultUploadLimit)
{
    QFile f(ShippedGuide());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << ShippedGuide().toStdString();
    QTextDocument document;
    document.setHtml(QString::fromUtf8(f.readAll()));
    const QString text = document.toPlainText();
    // In the plain text, an '&' before a word character or '(' counts as a menu access-key marker.
    // Each hit is reported with up to 40 characters around it.
    const QRegularExpression marker(R"re(&[\w(])re");
    for (const auto &m : marker.globalMatch(text))
        ADD_FAILURE() << "an access-key marker: "
                      << text.mid(std::max<qsizetype>(0, m.capturedStart() - 20), 40).toStdString();
    for (const char *shown : {"Pause Session", "Wizard", "Options", "Black", "Fetch From URL"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown;

    // One paragraph says the default, where it applies and both places that change it.
    // The section's heading: the last mention, the contents list comes first.
    const qsizetype at = text.lastIndexOf("Seeding and its upload limit");
    ASSERT_GT(at, text.indexOf("Seeding and its upload limit")) << "no section on seeding";
    // The section runs from its heading to the next "Creating a torrent" after it.
    const QString section = text.mid(at, text.indexOf("Creating a torrent", at) - at);
    for (const char *needed : {"20 KB/s", "by default", "Torrent Settings", "Torrent upload limit",
                               "-1 or 0 means unlimited", "Set Upload Limit", "Unlimited"})
        EXPECT_TRUE(section.contains(QLatin1String(needed))) << needed;
}

} // namespace
