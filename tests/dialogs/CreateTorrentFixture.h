/*
 * Supplies the shared setup for the create-torrent window tests. A prompts object answers the
 * file, folder and save pickers from queues and records every message and question. The services
 * built by ServicesFor write balloons, queued torrents and navigations into a host record. Helpers
 * make files and patterned bytes on disk. The fixture gives each test its own folder, opens the
 * window with those services, and feeds a picker by queueing a path before pressing an add button.
 * TearDown deletes any window still open and clears the engine table, so a test that swaps
 * CreateNewTorrent leaves nothing behind.
 */
#pragma once
// Shared parts of the create-torrent window tests: answered prompts, recorded
// services, files made on disk, and an engine table whose CreateNewTorrent a
// test can replace.
#include "CreateTorrentFormUnit.h"
#include "EngineApi.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <utility>

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Prompts that never block: pickers answer from queues filled in advance, and Inform and Confirm
// record their text instead of showing anything.
class TAnsweredPrompts : public ICreateTorrentPrompts
{
public:
    // Answers for the open-file, folder and save pickers, taken front first. An empty queue
    // answers with an empty string, which the window treats as a cancelled picker.
    std::deque<QString> files, folders, saves;
    // Returned by every Confirm; a test sets it false to refuse an overwrite.
    bool confirmAnswer = true;
    QStringList informed, confirmed;
    // Arguments of the most recent folder and save pickers, so tests can check where the window
    // starts them and which filter and suffix it passes.
    QString lastFolderStart, lastSaveInitial, lastSaveFilter, lastSaveSuffix;

    QString OpenFile(QWidget *, const QString &, const QString &) override { return Next(files); }
    QString BrowseFolder(QWidget *, const QString &, const QString &startFolder) override
    {
        lastFolderStart = startFolder;
        return Next(folders);
    }
    QString SaveFile(QWidget *, const QString &, const QString &filter, const QString &suffix,
                     const QString &initialPath) override
    {
        lastSaveInitial = initialPath;
        lastSaveFilter = filter;
        lastSaveSuffix = suffix;
        return Next(saves);
    }
    void Inform(QWidget *, const QString &text) override { informed << text; }
    bool Confirm(QWidget *, const QString &text) override
    {
        confirmed << text;
        return confirmAnswer;
    }

private:
    // Pops and returns the front answer, or an empty string when the queue is empty.
    static QString Next(std::deque<QString> &q)
    {
        if (q.empty()) return {};
        QString s = q.front();
        q.pop_front();
        return s;
    }
};

// What the window asked of the main window.
struct TRecordedHost
{
    QStringList balloons;                     // "title|text"
    QList<std::pair<QString, QString>> added; // file, save folder
    QStringList navigated;
    // Returned by the sessionRunning service; when it is false, ShowCreateTorrentForm opens no
    // window.
    bool sessionRunning = true;
};

// Each callback captures the host by reference, so the host must outlive both the services and the
// window that holds them. The prompts pointer is shared, which lets the fixture keep queueing
// answers after the window has its copy.
inline TCreateTorrentServices ServicesFor(TRecordedHost &host, std::shared_ptr<TAnsweredPrompts> prompts)
{
    TCreateTorrentServices s;
    s.showTrayBalloon = [&host](const QString &title, const QString &text) {
        host.balloons << title + QLatin1Char('|') + text;
    };
    s.queueAddTorrent = [&host](const QString &file, const QString &folder) {
        host.added.append({file, folder});
    };
    s.sessionRunning = [&host] { return host.sessionRunning; };
    s.navigate = [&host](const QString &url) { host.navigated << url; };
    s.prompts = std::move(prompts);
    return s;
}

// Creates any missing parent folders, then writes the content. If opening fails or the write is
// short, it records a non-fatal test failure. It returns the absolute path.
inline QString MakeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        ADD_FAILURE() << path.toStdString();
    return QFileInfo(path).absoluteFilePath();
}

// Bytes that differ from piece to piece, so hashes mean something.
inline QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    // The seed mixes into the starting state so that different seeds give different runs. Each
    // step is a linear congruential update, and the state's top byte becomes the next output byte.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = char(x >> 24);
    }
    return b;
}

// Lists every entry below folder in name order, hidden ones included. Real folders are descended
// into. A symlinked folder is listed as a single entry and not followed, so a link loop cannot
// recurse forever. An empty folder adds nothing.
inline QStringList FilesBelow(const QString &folder)
{
    QStringList out;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &e : entries) {
        if (e.isDir() && !e.isSymLink())
            out << FilesBelow(e.filePath());
        else
            out << e.filePath();
    }
    return out;
}

// Waits until the window is gone (its deferred deletion included).
inline bool WaitGone(const QPointer<TCreateTorrentForm> &form, int timeoutMs = 60000)
{
    // Each poll delivers pending DeferredDelete events by hand, so a deleteLater queued by the
    // window runs and the QPointer goes null. The result is whatever WaitFor reports for the
    // timeout.
    return bwtest::WaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return form.isNull();
        },
        timeoutMs);
}

class CreateTorrentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of its own, also when several tests share one process.
        root = bwtest::TestRoot() + QLatin1Char('/') +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir().mkpath(root);
        prompts = std::make_shared<TAnsweredPrompts>();
    }
    void TearDown() override
    {
        if (form) {
            // A test that left a creation running stops it here.
            delete form.data();
        }
        // Clears the engine table so the next test does not call into a table installed by this
        // one.
        SetEngineApi(nullptr);
    }

    // Opens the window, or shows the existing one, with services bound to this fixture's host and
    // prompts. It returns null when no window opens. The guarded pointer nulls itself once the
    // window is deleted.
    TCreateTorrentForm *Open()
    {
        form = ShowCreateTorrentForm(nullptr, ServicesFor(host, prompts));
        return form.data();
    }
    // Queues path as the picker's answer and then presses Add File, so the window either lists
    // exactly that path or refuses it with a message. form must already be open.
    void AddFile(const QString &path)
    {
        prompts->files.push_back(path);
        form->BtnAddFileClick();
    }
    void AddFolder(const QString &path)
    {
        prompts->folders.push_back(path);
        form->BtnAddFolderClick();
    }

    QString root;
    std::shared_ptr<TAnsweredPrompts> prompts;
    TRecordedHost host;
    // A QPointer, so TearDown and WaitGone can tell when the window has deleted itself.
    QPointer<TCreateTorrentForm> form;
};
