// The browser against a hostile local page: a page never chooses where a
// download goes, the address box loads only web addresses, pop-ups need the
// user, and the area's end runs none of its handlers.
#include "BrowserFixture.h"
#include "BrowserProfile.h"
#include "ErrorLogUnit.h"
#include "PlainFileName.h"
#include "TorrentCatcher.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

using namespace browsertest;

namespace {

QString LogText()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Files under folder, leaving out those under except.
QStringList FilesUnder(const QString &folder, const QString &except)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.startsWith(except + '/')) files << file;
    }
    return files;
}

TEST_F(BrowserTest, APagesDownloadNamesNeverChooseTheFolder)
{
    // Each name as a page would send it; the user answers "Save".
    const QByteArray dispositions[] = {
        R"(attachment; filename="../../x")",
        R"(attachment; filename="..\\x")",
        R"(attachment; filename="..\x")",
        R"(attachment; filename="/etc/x")",
        R"(attachment; filename="~/.x")",
        R"(attachment; filename="%2e%2e%2fx")",
        "attachment; filename*=UTF-8''%2e%2e%2f%2e%2e%2fx",
        "attachment; filename*=UTF-8''..%2F.config%2Fautostart%2Fevil.desktop",
        "attachment; filename*=UTF-8''..%2F..%2F..%2F..%2F..%2F..%2Fetc%2Fcron.d%2Fx",
        "attachment; filename*=UTF-8''a%00b",
        "attachment; filename*=UTF-8''a%0Ab",
        "attachment; filename*=UTF-8''%2E%2E",
        "attachment; filename=\"" + QByteArray(296, 'n') + ".bin\"",
    };
    prompter->saveIntoFolder = true;
    server.SetRoute("/start.html", Html("<html><head><title>Start</title></head><body>start</body></html>"));
    TTabSheetEx *tab = Open("/start.html");
    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    QObject::connect(area->Profile().Profile(), &QWebEngineProfile::downloadRequested, area.get(),
                     [&downloads](QWebEngineDownloadRequest *d) { downloads << d; });
    const QString outside = bwtest::TestRoot();
    const QStringList before =
        FilesUnder(outside, saveFolder).filter(QRegularExpression("(^|/)(x|\\.x|evil\\.desktop)$"));

    int i = 0;
    for (const QByteArray &disposition : dispositions) {
        SCOPED_TRACE(disposition.constData());
        const QByteArray path = "/dl/" + QByteArray::number(i);
        const QByteArray body = "content of download " + QByteArray::number(i);
        bwtest::HttpRoute file;
        file.body = body;
        file.headers = {{"Content-Type", "application/octet-stream"}, {"Content-Disposition", disposition}};
        server.SetRoute(path, file);
        area->LoadPage(tab, QUrl(server.Url(QString::fromLatin1(path))));
        ++i;
        // Two requests each: the first ends while its question is open, the
        // one asked for again once answered is saved.
        ASSERT_TRUE(bwtest::WaitFor(
            [&] { return downloads.size() == 2 * i && downloads.last() && downloads.last()->isFinished(); },
            Wait));
        QWebEngineDownloadRequest *d = downloads.last();
        EXPECT_EQ(d->state(), QWebEngineDownloadRequest::DownloadCompleted)
            << d->interruptReasonString().toStdString();
        EXPECT_EQ(QDir(d->downloadDirectory()).canonicalPath(), QDir(saveFolder).canonicalPath());
        const QString name = d->downloadFileName();
        EXPECT_FALSE(name.contains('/') || name.contains('\\') || name.startsWith('.')) << name.toStdString();
        EXPECT_LE(name.toUtf8().size(), MaxFileNameBytes);
        for (const QChar c : name)
            EXPECT_NE(c.category(), QChar::Other_Control) << name.toStdString();
        QFile saved(QDir(saveFolder).filePath(name));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(saved.readAll(), body);
        // The question named the save folder and that plain name.
        EXPECT_EQ(prompter->saveAsked.last(), saveFolder + "|" + name);
    }
    // Every file is in the save folder, and none of the names reached a
    // file anywhere else.
    EXPECT_EQ(QDir(saveFolder).entryList(QDir::Files | QDir::Hidden).size(), int(std::size(dispositions)));
    EXPECT_EQ(FilesUnder(outside, saveFolder).filter(QRegularExpression("(^|/)(x|\\.x|evil\\.desktop)$")),
              before);
    EXPECT_FALSE(QFileInfo::exists("/etc/x"));
    EXPECT_FALSE(QFileInfo::exists("/etc/cron.d/x"));
    EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath(".x")));
    EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath(".config/autostart/evil.desktop")));
}

TEST_F(BrowserTest, TheAddressBoxLoadsOnlyWebAddressesAndRefusesTheRestInTheTab)
{
    TUrlRecorder recorder;
    const char *schemes[] = {"file",     "javascript", "data", "view-source", "ftp",
                             "bwcustom", "about",      "http", "https"};
    for (const char *scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    server.SetRoute("/start.html", Html("<html><head><title>Start</title></head><body>start</body></html>"));
    server.SetRoute("/next.html", Html("<html><head><title>Next</title></head><body>next</body></html>"));
    TTabSheetEx *tab = Open("/start.html");
    QStringList titles;
    QObject::connect(tab->Page, &QWebEnginePage::titleChanged, area.get(),
                     [&titles](const QString &t) { titles << t; });
    const int startRequests = server.RequestCount("/start.html");

    const QString refused[] = {
        "file:///etc/passwd",
        "/etc/shadow",
        "FILE:///etc/hostname",
        "file:/etc",
        "javascript:document.title='owned'",
        "  JavaScript:document.title='owned'",
        "data:text/html,<title>owned</title><script>document.title='owned'</script>",
        "view-source:" + server.Url("/start.html"),
        "ftp://127.0.0.1/x",
        "bwcustom://run?x=1",
        "about:blank",
    };
    for (const QString &typed : refused) {
        SCOPED_TRACE(typed.toStdString());
        const int logged = LogText().count("[NavigateTab] refused: ");
        QLineEdit *edit = area->cxUrl->lineEdit();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(LogText().count("[NavigateTab] refused: "), logged + 1);
        EXPECT_TRUE(tab->Notice->isVisibleTo(tab));
        EXPECT_EQ(tab->Notice->text(), RefusedAddressNotice());
        EXPECT_EQ(area->TabCount(), 1);
    }
    // A feed's address goes the same way.
    const int fileLines = LogText().count("[NavigateTab] refused: file:///etc/passwd");
    area->NavigateTab("file:///etc/passwd", true);
    EXPECT_EQ(LogText().count("[NavigateTab] refused: file:///etc/passwd"), fileLines + 1);

    // Whatever came of those has come once a web address typed next has loaded.
    QLineEdit *edit = area->cxUrl->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, server.Url("/next.html"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(bwtest::WaitFor([&] { return tab->History.contains(server.Url("/next.html")); }, Wait));
    EXPECT_FALSE(tab->Notice->isVisibleTo(tab));
    EXPECT_FALSE(titles.contains("owned")) << titles.join(',').toStdString();
    EXPECT_EQ(server.RequestCount("/start.html"), startRequests);
    EXPECT_TRUE(recorder.opened.isEmpty());
    EXPECT_TRUE(external.isEmpty());
    for (const char *scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// Enter as X delivers it to the focused box: a press or a release, with the
// key's own time, marked as a repeat or not.
void SendEnter(QWidget *box, QEvent::Type type, quint64 time, bool markedRepeat)
{
    QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), markedRepeat);
    key.setTimestamp(time);
    QApplication::sendEvent(box, &key);
}

TEST_F(BrowserTest, AnEnterHeldDownElsewhereThatRepeatsIntoTheAddressBoxOpensNothing)
{
    server.SetRoute("/start.html", Html("<html><head><title>Start</title></head><body>start</body></html>"));
    TTabSheetEx *tab = Open("/start.html");
    const int requests = server.RequestCount("/start.html");
    QLineEdit *edit = area->cxUrl->lineEdit();
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, "file:///etc/passwd");
    const int logged = LogText().count("[NavigateTab] refused: ");

    // The Enter that answered a question in another window is held down; the
    // focus is back in the box, which gets its repeats: a release and a press
    // of one time each, the press marked as a repeat or (when Qt did not see
    // both at once) not.
    SendEnter(area->cxUrl, QEvent::KeyRelease, 5000, true);
    SendEnter(area->cxUrl, QEvent::KeyPress, 5000, true);
    SendEnter(area->cxUrl, QEvent::KeyRelease, 5040, false);
    SendEnter(area->cxUrl, QEvent::KeyPress, 5040, false);
    SendEnter(area->cxUrl, QEvent::KeyRelease, 5080, true);
    SendEnter(area->cxUrl, QEvent::KeyPress, 5080, true);
    SendEnter(area->cxUrl, QEvent::KeyRelease, 5100, false);
    EXPECT_EQ(LogText().count("[NavigateTab] refused: "), logged);
    EXPECT_FALSE(tab->Notice->isVisibleTo(tab));
    EXPECT_EQ(area->cxUrl->currentText(), "file:///etc/passwd");

    // The user's own press, and the repeats of holding it, make one refusal.
    SendEnter(area->cxUrl, QEvent::KeyPress, 7000, false);
    SendEnter(area->cxUrl, QEvent::KeyRelease, 7660, true);
    SendEnter(area->cxUrl, QEvent::KeyPress, 7660, true);
    SendEnter(area->cxUrl, QEvent::KeyRelease, 7700, false);
    SendEnter(area->cxUrl, QEvent::KeyPress, 7700, false);
    SendEnter(area->cxUrl, QEvent::KeyRelease, 7720, false);
    EXPECT_EQ(LogText().count("[NavigateTab] refused: "), logged + 1);
    EXPECT_TRUE(tab->Notice->isVisibleTo(tab));

    // A second press of the user's own is a second Enter.
    edit->clear();
    QTest::keyClicks(edit, "file:///etc/passwd");
    SendEnter(area->cxUrl, QEvent::KeyPress, 9000, false);
    EXPECT_EQ(LogText().count("[NavigateTab] refused: "), logged + 2);
    EXPECT_EQ(server.RequestCount("/start.html"), requests);
}

TEST_F(BrowserTest, PopupsNeedAClickAndOnePageLoadOpensAtMostItsShare)
{
    // Twenty windows asked for as the page loads, none on a click.
    server.SetRoute(
        "/many.html",
        Html("<html><head><title>Many</title><script>"
             "window.onload = function() { for (var i = 0; i < 20; ++i) window.open('/popup.html?' + i); };"
             "</script></head><body>"
             "<button id=b style=\"width:200px;height:80px\" "
             "onclick=\"window.open('/popup.html')\">Open</button>"
             "</body></html>"));
    server.SetRoute("/popup.html", Html("<html><head><title>Popup</title></head><body>popup</body></html>"));
    const QString refusedLine = "[BrowserNewWindow3] pop-ups refused for " + server.Url("/many.html");
    const QString url = server.Url("/many.html");
    TTabSheetEx *tab = area->NewBrowserTab(url);
    QSignalSpy requests(tab->Page, &QWebEnginePage::newWindowRequested);
    ASSERT_TRUE(bwtest::WaitFor([&] { return tab->History.contains(url) && requests.size() >= 20; }, Wait))
        << requests.size();
    EXPECT_EQ(LogText().count(refusedLine), 1);
    EXPECT_EQ(area->StatusText->text(), PopupRefusedText);

    // Clicks of the user open windows, up to the page load's share.
    for (int click = 1; click <= MaxPopupsPerPageLoad + 2; ++click) {
        SCOPED_TRACE(click);
        Click(tab, "b");
        ASSERT_TRUE(bwtest::WaitFor([&] { return requests.size() == 20 + click; }, Wait));
        bwtest::WaitFor(
            [&] {
                return area->OwnWindows().size() >= std::min(click, MaxPopupsPerPageLoad) &&
                       server.RequestCount("/popup.html") >= std::min(click, MaxPopupsPerPageLoad);
            },
            Wait);
    }
    EXPECT_EQ(area->OwnWindows().size(), MaxPopupsPerPageLoad);
    EXPECT_EQ(server.RequestCount("/popup.html"), MaxPopupsPerPageLoad);
    EXPECT_EQ(LogText().count(refusedLine), 1) << "one line for the page load";

    // The next page load has its own share, and its own line.
    area->RefreshClick();
    ASSERT_TRUE(bwtest::WaitFor([&] { return requests.size() >= 20 + MaxPopupsPerPageLoad + 2 + 20; }, Wait));
    ASSERT_TRUE(bwtest::WaitFor([&] { return LogText().count(refusedLine) == 2; }, Wait));
    Click(tab, "b");
    ASSERT_TRUE(bwtest::WaitFor([&] { return area->OwnWindows().size() == MaxPopupsPerPageLoad + 1; }, Wait));
    EXPECT_EQ(area->TabCount(), 1);
}

TEST(BrowserAreaEnd, ClosingTheWindowWithTheAddressBoxFocusedRunsNoHandler)
{
    // The address box holds an entry of its list with the list open, as when
    // the user picks one, and the window goes: the focus it loses on the way
    // must not reach the area being destroyed (a sanitizer build checks it).
    const TSettingsObjects settings;
    auto window = std::make_unique<QWidget>();
    auto *area = new TBrowserArea({}, window.get());
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    area->cxUrl->addItems({"http://127.0.0.1:1/a", "http://127.0.0.1:1/b"});
    area->cxUrl->lineEdit()->setFocus();
    area->cxUrl->showPopup();
    area->cxUrl->setEditText("http://127.0.0.1:1/a");
    const int logged = LogText().count("[WMUrl]");
    const QPointer<QComboBox> box = area->cxUrl;
    window.reset();
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(LogText().count("[WMUrl]"), logged);
}

} // namespace
