// The create-torrent window as a user meets it on a desktop: pressing Create
// leaves the window's frame where it was, so its buttons stay under the
// pointer while the torrent is made.
#include "Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

using namespace bwdesktop;

namespace {
const QString Caption = QStringLiteral("Create New Torrent...");

TWidgetTest InWindow(const TWidgetTest &test)
{
    return [test](const TWidget &w) { return w.windowTitle == Caption && test(w); };
}

// Types text with the real keyboard: lower-case letters, digits, '/' and '.'.
void Type(TDesktop &desk, const QString &text)
{
    for (const QChar c : text)
        desk.Key(c == u'/' ? QStringLiteral("slash") : c == u'.' ? QStringLiteral("period") : QString(c));
}

// The window's line edits from the top: the source's, Save As, Name.
std::optional<TWidget> Edit(TDesktop &desk, size_t index)
{
    std::vector<TWidget> edits;
    for (const TWidget &w : desk.Widgets(true))
        if (w.windowTitle == Caption && w.className == QLatin1String("QLineEdit")) edits.push_back(w);
    std::sort(edits.begin(), edits.end(),
              [](const TWidget &a, const TWidget &b) { return a.rect.y() < b.rect.y(); });
    if (index >= edits.size()) return std::nullopt;
    return edits.at(index);
}

// Clicks into the edit and types text; keys that reach the window before
// it has the focus are lost, so the edit is emptied and typed again until
// it holds the text.
bool TypeInto(TDesktop &desk, size_t index, const QString &text)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<TWidget> edit;
        TDesktop::Until([&] { return bool(edit = Edit(desk, index)); }, 30000);
        if (!edit) return false;
        desk.Click(edit->rect.center());
        desk.Key(QStringLiteral("End"));
        for (qsizetype i = 0; i < edit->text.size(); ++i)
            desk.Key(QStringLiteral("BackSpace"));
        Type(desk, text);
        if (TDesktop::Until(
                [&] {
                    const auto now = Edit(desk, index);
                    return now && now->text == text;
                },
                15000))
            return true;
    }
    return false;
}

std::optional<TWindow> CreateWindow(TDesktop &desk)
{
    return desk.WaitForWindow(Titled(Caption), 60000);
}

std::optional<TWidget> CancelButton(TDesktop &desk)
{
    return desk.WaitForWidget(InWindow(ButtonText(QStringLiteral("Cancel"))), 30000);
}
} // namespace

TEST(CreateTorrentWindow, KeepsItsFrameWhileTheTorrentIsMade)
{
    // A large source, so the making shows its progress for a while: a sparse
    // file takes no room. The paths are typed, so they keep to plain letters.
    const QString folder = QStringLiteral("/tmp/bwcreatetest%1").arg(QCoreApplication::applicationPid());
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/src")));
    struct Cleanup
    {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{folder};
    {
        QFile big(folder + QStringLiteral("/src/big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(24) << 30));
    }

    TDesktop desk;
    ASSERT_TRUE(desk.Start(true)) << desk.Error().toStdString();
    ASSERT_TRUE(TDesktop::PassFirstStart());
    ASSERT_TRUE(desk.StartProgram()) << desk.Error().toStdString();
    ASSERT_TRUE(desk.WaitForSettledWindow("Brambleworth", 120000)) << "the main window never settled";

    // The command does nothing until the session runs, and a click may land
    // while the main window is still being placed again: it is given again
    // where the command is now (once the window is up, it only comes forward).
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        const auto command = desk.WaitForWidget(ButtonText(QStringLiteral("Create\nTorrent")), 30000);
        ASSERT_TRUE(command) << "no Create Torrent command on the ribbon";
        desk.Click(command->rect.center());
        opened = bool(desk.WaitForSettledWindow(Caption, 20000));
    }
    ASSERT_TRUE(opened) << "the create-torrent window never settled";

    // The source typed into its box, the file's place into Save As.
    ASSERT_TRUE(TypeInto(desk, 0, folder + QStringLiteral("/src")));
    ASSERT_TRUE(TypeInto(desk, 1, folder + QStringLiteral("/big.torrent")));

    const auto before = CreateWindow(desk);
    ASSERT_TRUE(before);
    const auto cancelBefore = CancelButton(desk);
    ASSERT_TRUE(cancelBefore);
    const auto create = desk.WaitForWidget(InWindow(ButtonText(Caption)), 30000);
    ASSERT_TRUE(create);
    desk.Click(create->rect.center());

    // Once the progress shows, the frame and the buttons are where they were.
    const auto progress = desk.WaitForWidget(InWindow([](const TWidget &w) {
                                                 return w.className == QLatin1String("QLabel") &&
                                                        w.text.startsWith(QLatin1String("Piece:"));
                                             }),
                                             120000);
    ASSERT_TRUE(progress) << "the making never showed its progress";
    const auto during = CreateWindow(desk);
    ASSERT_TRUE(during);
    EXPECT_EQ(during->outer, before->outer) << "the frame moved or grew";
    EXPECT_EQ(during->client, before->client);
    const auto cancelDuring = CancelButton(desk);
    ASSERT_TRUE(cancelDuring);
    EXPECT_EQ(cancelDuring->rect, cancelBefore->rect) << "Cancel moved from under the pointer";
    desk.SaveScreenshot(QStringLiteral("create-torrent-making"));

    desk.Click(cancelDuring->rect.center());
    EXPECT_TRUE(TDesktop::Until([&] { return !desk.WaitForWindow(Titled(Caption), 500); }, 60000))
        << "cancelled, the window stays";
    EXPECT_TRUE(desk.StopProgram());
}
