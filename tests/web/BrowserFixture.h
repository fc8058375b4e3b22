#pragma once
// A browser area over the local HTTP server, with recorded questions, a fake
// intake and the desktop's openers captured.
#include "BrowserArea.h"
#include "BrowserPage.h"
#include "BrowserPrompter.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "settings/SettingsObjectsUnit.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QWebEngineView>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace browsertest {

// Generous: the machine running the tests may be busy.
inline constexpr int Wait = 60000;

class TRecordingPrompter : public IBrowserPrompter
{
public:
    QStringList asked;
    std::deque<TBrowserAnswer> answers; // empty: Yes
    // Runs inside each yes/no question, as a modal box's own event loop would.
    std::function<void()> whileAsked;
    TBrowserAnswer Ask(const QString &text, bool, QWidget *) override
    {
        const TOpen open(*this);
        asked << text;
        if (whileAsked) whileAsked();
        if (answers.empty()) return TBrowserAnswer::Yes;
        const TBrowserAnswer a = answers.front();
        answers.pop_front();
        return a;
    }

    // Save questions as "folder|name"; the answers are full paths, empty (or
    // none left) for No. whileAsking runs inside the question, as a modal
    // box's own event loop would.
    QStringList saveAsked;
    std::deque<QString> saveAnswers;
    std::function<void()> whileAsking;
    // With no answers left: "Save" (into the folder asked about) when set, else No.
    bool saveIntoFolder = false;
    QString AskSaveDownload(const QString &folder, const QString &fileName, QWidget *) override
    {
        const TOpen open(*this);
        saveAsked << folder + "|" + fileName;
        if (whileAsking) whileAsking();
        if (saveAnswers.empty()) return saveIntoFolder ? QDir(folder).filePath(fileName) : QString();
        const QString a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }

    // The most questions open at once.
    int mostOpen = 0;

private:
    int m_open = 0;
    struct TOpen
    {
        explicit TOpen(TRecordingPrompter &p) : p(p) { p.mostOpen = std::max(p.mostOpen, ++p.m_open); }
        ~TOpen() { --p.m_open; }
        TRecordingPrompter &p;
    };
};

// Records what reaches QDesktopServices for the schemes it is set for.
class TUrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = std::make_unique<TSettingsObjects>();
        saveFolder = bwtest::TestRoot() + "/save";
        TBrowserServices services;
        services.prompter = prompter;
        services.addMagnet = [this](const QString &m) { magnets << m; };
        services.addTorrentFile = [this](const QString &f) { added << f; };
        services.savePath = [this] { return saveFolder; };
        services.openExternal = [this](const QUrl &u) { external << u; };
        area = std::make_unique<TBrowserArea>(services);
        area->resize(800, 600);
        area->show();
    }
    void TearDown() override
    {
        area.reset();
        settings.reset();
    }

    // Opens path of the server in a new tab and waits for it to complete.
    TTabSheetEx *Open(const QByteArray &path)
    {
        const QString url = server.Url(QString::fromLatin1(path));
        TTabSheetEx *tab = area->NewBrowserTab(url);
        EXPECT_TRUE(bwtest::WaitFor([&] { return tab->History.contains(url); }, Wait)) << path.constData();
        return tab;
    }
    static void Run(TTabSheetEx *tab, const QString &script) { tab->Page->runJavaScript(script); }
    static QVariant Eval(TTabSheetEx *tab, const QString &script)
    {
        auto answer = std::make_shared<std::optional<QVariant>>();
        tab->Page->runJavaScript(script, [answer](const QVariant &v) { *answer = v; });
        EXPECT_TRUE(bwtest::WaitFor([&] { return answer->has_value(); }, Wait)) << script.toStdString();
        return answer->value_or(QVariant());
    }
    // The engine drops clicks (not moves) on a page until it has shown the
    // page: a user cannot click what is not on screen yet, but a test that
    // clicks right after the load can. Clicks on the page's bare background
    // go until the page has seen one.
    static void WaitUntilPageTakesClicks(TTabSheetEx *tab)
    {
        const QVariant spot =
            Eval(tab, QStringLiteral(
                          "(function(){if(window.bwClicksSeen===undefined){window.bwClicksSeen=0;"
                          "addEventListener('mousedown',function(){++window.bwClicksSeen},true);}"
                          "var w=innerWidth,h=innerHeight;"
                          "var at=[[w-3,h-3],[3,h-3],[w-3,3],[w/2,h-3]];"
                          "for(var i=0;i<at.length;++i){var e=document.elementFromPoint(at[i][0],at[i][1]);"
                          "if(!e||e===document.body||e===document.documentElement)return at[i];}"
                          "return [];})()"));
        if (spot.toList().size() != 2) return; // no bare spot: the click itself must do
        const double zoom = tab->Page->zoomFactor();
        const QPoint at(qRound(spot.toList()[0].toDouble() * zoom),
                        qRound(spot.toList()[1].toDouble() * zoom));
        QWidget *target = tab->Browser->focusProxy() ? tab->Browser->focusProxy() : tab->Browser;
        EXPECT_TRUE(bwtest::WaitFor(
            [&] {
                QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
                return Eval(tab, QStringLiteral("window.bwClicksSeen")).toInt() > 0;
            },
            Wait))
            << "the page never took a click";
    }
    // Clicks the element of the page with the real pointer, as the user
    // would: what a page may do only on a click of the user sees one.
    static void Click(TTabSheetEx *tab, const QString &id)
    {
        WaitUntilPageTakesClicks(tab);
        auto centre = std::make_shared<QVariant>();
        tab->Page->runJavaScript(
            QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                           "return [r.left+r.width/2, r.top+r.height/2];})()")
                .arg(id),
            [centre](const QVariant &v) { *centre = v; });
        ASSERT_TRUE(bwtest::WaitFor([&] { return centre->toList().size() == 2; }, Wait)) << id.toStdString();
        const double zoom = tab->Page->zoomFactor();
        const QPoint at(qRound(centre->toList()[0].toDouble() * zoom),
                        qRound(centre->toList()[1].toDouble() * zoom));
        QWidget *target = tab->Browser->focusProxy() ? tab->Browser->focusProxy() : tab->Browser;
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    }

    static bwtest::HttpRoute Html(const QByteArray &body)
    {
        bwtest::HttpRoute r;
        r.body = body;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        return r;
    }
    static bwtest::HttpRoute Torrent(const QByteArray &body)
    {
        bwtest::HttpRoute r;
        r.body = body;
        r.headers = {{"Content-Type", "application/x-bittorrent"}};
        return r;
    }

    bwtest::LocalHttpServer server;
    std::unique_ptr<TSettingsObjects> settings;
    std::shared_ptr<TRecordingPrompter> prompter = std::make_shared<TRecordingPrompter>();
    std::unique_ptr<TBrowserArea> area;
    QString saveFolder;
    QStringList magnets, added;
    QList<QUrl> external;
};

} // namespace browsertest
