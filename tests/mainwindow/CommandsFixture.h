/*
 * Window builds the full main form over the installed fake engine, and its service lambdas feed
 * the queued-job, opened-folder, intake and media-error lists that the tests read back. Describe
 * turns each job into the one line those lists and the tests' expected values share. HashOf and
 * Status make the rows that AddPlain and AddRecord list, and Select picks rows through the view.
 * Failed marks a job as an error reply, and Deliver hands a reply to the form at once. ShowFiles
 * and SelectFiles drive the files page for the file command tests, and must run on a Window that
 * is already constructed.
 */
#pragma once
// A main window over the scripted fake engine for the command tests: every
// queued job is written down with its arguments, the prompts answer as the
// test says and record what they were asked, folders opened are recorded.
#include "../engine/FakeEngine.h"
#include "DetailPages.h"
#include "DetailWidgets.h"
#include "ErrorLogUnit.h"
#include "FakeTray.h"
#include "FileListModel.h"
#include "MainForm.h"
#include "MediaPlayerFormUnit.h"
#include "MonitorSavePath.h"
#include "Prompts.h"
#include "RateBands.h"
#include "SoundPlayer.h"
#include "TestSupport.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentRecordView.h"
#include "TorrentViewSource.h"
#include "WindowFolders.h"
#include "engine/EngineApi.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>

namespace commandstest {

// Each override appends a line that starts with its kind before it answers. AskYesNo always
// answers no, and Inform and InformError only record.
class TAnsweringPrompts : public IPrompts
{
public:
    QStringList asked; // "kind|caption|text"
    // Cancel by default. It is returned by AskYesNoCancel, and by AskYesFirst once yesFirstAnswers
    // is used up.
    TPromptAnswer answer = TPromptAnswer::Cancel;
    // While false, AskText leaves the caller's text untouched and reports the prompt as declined.
    bool textOk = false;
    QString textAnswer;
    // Returned as it stands by ChooseOpenFile. It is empty unless a test sets it, and it need not
    // name an existing file.
    QString fileAnswer;

    bool AskYesNo(const QString &caption, const QString &text, QWidget *) override
    {
        asked << "yesno|" + caption + '|' + text;
        // Always no, whatever answer is set to.
        return false;
    }
    void Inform(const QString &caption, const QString &text, QWidget *) override
    {
        asked << "inform|" + caption + '|' + text;
    }
    TPromptAnswer AskYesNoCancel(const QString &caption, const QString &text, QWidget *) override
    {
        asked << "yesnocancel|" + caption + '|' + text;
        return answer;
    }
    // Answered from yesFirstAnswers in turn, then with answer.
    QList<TPromptAnswer> yesFirstAnswers;
    TPromptAnswer AskYesFirst(TPromptKind kind, const QString &caption, const QString &text,
                              QWidget *) override
    {
        // Warning is recorded as "warning|" and every other kind as "confirmation|".
        asked << (kind == TPromptKind::Warning ? "warning|" : "confirmation|") + caption + '|' + text;
        return yesFirstAnswers.isEmpty() ? answer : yesFirstAnswers.takeFirst();
    }
    void InformError(const QString &caption, const QString &text, QWidget *) override
    {
        asked << "error|" + caption + '|' + text;
    }
    bool AskText(const QString &caption, const QString &label, QString &text, QWidget *) override
    {
        // The recorded line holds the text offered before it is replaced, for example "text|Rename
        // File...|Enter new name:|two" in the rename test.
        asked << "text|" + caption + '|' + label + '|' + text;
        if (textOk) text = textAnswer;
        return textOk;
    }
    QString ChooseOpenFile(const QString &caption, const QString &folder, const QString &filter,
                           const QString &suffix, QWidget *) override
    {
        asked << "open|" + caption + '|' + folder + '|' + filter + '|' + suffix;
        return fileAnswer;
    }
};

// One line per job: its class and the arguments that matter.
inline QString Describe(const TCustomWorkObject &job)
{
    // The casts are tried in order and the first match wins. A type not listed gives only its
    // class name. For example, a TRemoveTorrent with option 1 becomes "TRemoveTorrent <hash> 1".
    const QString name = job.ClassName();
    // Integer fields print in decimal, so a limit of -1 appears as "-1".
    auto n = [](qint64 v) { return QString::number(v); };
    if (auto *j = dynamic_cast<const TRemoveTorrent *>(&job))
        return name + ' ' + j->Hash + ' ' + n(j->Option);
    if (auto *j = dynamic_cast<const TAutoManagedTorrent *>(&job))
        return name + ' ' + j->Hash + ' ' + n(j->AutoManaged);
    if (auto *j = dynamic_cast<const TSetSequential *>(&job))
        return name + ' ' + j->Hash + ' ' + n(j->Sequential);
    if (auto *j = dynamic_cast<const TDownLimitTorrent *>(&job))
        return name + ' ' + j->Hash + ' ' + n(j->Limit);
    if (auto *j = dynamic_cast<const TUpLimitTorrent *>(&job))
        return name + ' ' + j->Hash + ' ' + n(j->Limit);
    if (auto *j = dynamic_cast<const TSetFilePriority *>(&job))
        return name + ' ' + j->Hash + ' ' + n(j->FileIndex) + ' ' + n(j->Priority);
    if (auto *j = dynamic_cast<const TRenameFile *>(&job))
        return name + ' ' + j->Hash + ' ' + n(j->FileIndex) + ' ' + j->NewName;
    if (auto *j = dynamic_cast<const TTorrentFiles *>(&job)) return name + ' ' + j->Hash;
    // The save path is read as UTF-8 bytes, after the file name.
    if (auto *j = dynamic_cast<const TAddTorrent *>(&job))
        return name + ' ' + j->FileName + ' ' + QString::fromUtf8(j->Params.save_path);
    if (auto *j = dynamic_cast<const TDownloadRateLimit *>(&job)) return name + ' ' + n(j->Rate);
    if (auto *j = dynamic_cast<const TUploadRateLimit *>(&job)) return name + ' ' + n(j->Rate);
    if (auto *j = dynamic_cast<const TSetActiveLimits *>(&job))
        return name + ' ' + n(j->ActiveDownloads) + ' ' + n(j->ActiveSeeds) + ' ' + n(j->ActiveLimit) + ' ' +
               n(j->DontCountSlowTorrents);
    if (auto *j = dynamic_cast<const TPauseTorrent *>(&job)) return name + ' ' + j->Hash;
    if (auto *j = dynamic_cast<const TResumeTorrent *>(&job)) return name + ' ' + j->Hash;
    if (auto *j = dynamic_cast<const TQueueUpTorrent *>(&job)) return name + ' ' + j->Hash;
    if (auto *j = dynamic_cast<const TQueueDownTorrent *>(&job)) return name + ' ' + j->Hash;
    if (auto *j = dynamic_cast<const TQueueTopTorrent *>(&job)) return name + ' ' + j->Hash;
    if (auto *j = dynamic_cast<const TQueueBottomTorrent *>(&job)) return name + ' ' + j->Hash;
    if (auto *j = dynamic_cast<const TReannounceTorrent *>(&job)) return name + ' ' + j->Hash;
    if (auto *j = dynamic_cast<const TRecheckTorrent *>(&job)) return name + ' ' + j->Hash;
    if (auto *j = dynamic_cast<const TScrapeTracker *>(&job)) return name + ' ' + j->Hash;
    if (auto *j = dynamic_cast<const TClearError *>(&job)) return name + ' ' + j->Hash;
    return name;
}

inline QString HashOf(char c)
{
    // Forty copies of c, so each character gives its own hash. The result is also used as the stem
    // of the torrent's file names in the torrents folder.
    return QString(40, QLatin1Char(c));
}

inline QString LogText()
{
    QFile f(ErrorLogFileName());
    // Gives an empty string when the log cannot be opened, so a contains() check on it then fails.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline TTorrentStatusRec Status(const char *name = "payload", int autoManaged = 0, int queuePosition = 0)
{
    // Value-initialised, so every field not set below is zero. strncpy copies at most size-1
    // characters, so the last byte keeps that zero and a longer name is cut off.
    TTorrentStatusRec rec{};
    std::strncpy(rec.name, name, sizeof rec.name - 1);
    rec.auto_managed = autoManaged;
    rec.queue_position = queuePosition;
    // -1 on both limits, which the rate test shows ticking the "Unlimited" entry, so a default
    // status has no limits.
    rec.download_limit = -1;
    rec.upload_limit = -1;
    return rec;
}

// Keeps the sounds the window played instead of playing them.
class TRecordingSound : public ISoundPlayer
{
public:
    QStringList played;
    void Play(const QString &source) override { played << source; }
};

// The service lambdas capture this, so queued, opened, intake and mediaErrors fill in while the
// form runs. Tests read them directly and clear them between steps.
struct Window
{
    TSettingsObjects objects;
    std::shared_ptr<TRecordingSound> sound = std::make_shared<TRecordingSound>();
    std::shared_ptr<TAnsweringPrompts> prompts = std::make_shared<TAnsweringPrompts>();
    QStringList queued;
    QStringList opened;
    QStringList intake;
    // Null until the form calls makeTray. After that it points at the tray the form owns, so it
    // must not be used after form is reset.
    TFakeTray *tray = nullptr;
    std::unique_ptr<TBrambleworthForm> form;
    // The media player windows' player and their creation errors.
    std::function<std::unique_ptr<IMediaBackend>()> mediaBackend;
    QStringList mediaErrors;

    Window()
    {
        // The fake engine is installed and the session reset before the form is built, so the form
        // only ever sees the fake.
        fake::Engine::Instance().Install();
        SetEngineSession(0);
        TMainFormServices s;
        s.makeTray = [this] {
            auto t = std::make_unique<TFakeTray>();
            tray = t.get();
            return t;
        };
        s.prompts = prompts;
        s.sound = sound;
        s.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
        s.engineJobObserver = [this](const TCustomWorkObject &job) { queued << Describe(job); };
        s.openFolder = [this](const QString &folder) { opened << folder; };
        s.intakeObserver = [this](const QString &kind, const QString &text) { intake << kind + ' ' + text; };
        s.processorCount = 1;
        // Every path reports {1, 1} as its disk space.
        s.diskSpace = [](const QString &) { return TDiskSpace{1, 1}; }; // never short of space
        // With no mediaBackend set, the form is given a null backend.
        s.makeMediaBackend = [this] { return mediaBackend ? mediaBackend() : nullptr; };
        s.showMediaPlayerError = [this](const QString &text) { mediaErrors << text; };
        form = std::make_unique<TBrambleworthForm>(std::move(s));
    }
    ~Window()
    {
        form.reset(); // waits for the pool's last job
        // The engine API and session are cleared only after the form is gone, so the form's
        // teardown still reaches the fake engine.
        SetEngineApi(nullptr);
        SetEngineSession(0);
    }

    QAction *Action(const char *name) const { return form->Action(QLatin1String(name)); }
    // The form's first TDetailPages descendant, or null if there is none.
    TDetailPages *Pages() const { return form->findChild<TDetailPages *>(); }

    // A listed torrent with a status (or none yet).
    TorrentRecordData *AddPlain(char c, const TTorrentStatusRec *status = nullptr)
    {
        // Without a status, the row's state is unknown; for example, the auto-managed command
        // leaves such a row alone.
        auto row = std::make_unique<TorrentRecordData>(HashOf(c));
        if (status) row->SetStatus(*status);
        return static_cast<TorrentRecordData *>(form->List().AddTorrentRow(std::move(row)));
    }
    // A listed torrent with the window's own record (the detail pages need one).
    TTorrent *AddRecord(char c)
    {
        const QString h = HashOf(c);
        // The torrents folder is made first, so a record with files can be written into it.
        QDir().mkpath(TorrentsFolder());
        form->List().AddTorrentRow(
            std::make_unique<TorrentRecordView>(std::make_unique<TTorrent>(h, "/x.torrent")));
        // The record is looked up again by hash and returned, so the test can change its fields.
        return form->List().FindTorrent(h);
    }

    // Rows are tried top to bottom and each is selected and then dropped again unless wanted. The
    // list's own SelectedTorrentHashes decides which hash a row has, not the row index. An empty
    // list leaves nothing selected.
    void Select(const QList<char> &which)
    {
        QStringList hashes;
        for (char c : which)
            hashes << HashOf(c);
        TorrentListView &view = form->List().TorrentView();
        QItemSelectionModel *sel = view.selectionModel();
        sel->clearSelection();
        for (int r = 0; r < view.model()->rowCount(); ++r) {
            const QModelIndex i = view.model()->index(r, 0);
            sel->select(i, QItemSelectionModel::Rows | QItemSelectionModel::Select);
            const QStringList now = form->List().SelectedTorrentHashes();
            // Relies on the row just selected appearing last in SelectedTorrentHashes; value() on
            // an empty list gives an empty string, which matches no wanted hash.
            if (!hashes.contains(now.value(now.size() - 1)))
                sel->select(i, QItemSelectionModel::Rows | QItemSelectionModel::Deselect);
        }
    }

    // A reply as a worker posts it, delivered at once.
    void Deliver(TCustomWorkObject *job, int msg)
    {
        // The event is given DeleteOwned as the job's deleter, so callers pass a new job and do
        // not delete it. sendEvent runs the form's handler before Deliver returns.
        WindowMessageEvent e(msg, 0, reinterpret_cast<std::uintptr_t>(job), &DeleteOwned<TCustomWorkObject>);
        QCoreApplication::sendEvent(form.get(), &e);
    }
};

template <class J> J *Failed(J *job)
{
    // With an error class and message set, the reply takes its error path, which logs "(class)
    // Exception: boom". The same pointer is returned, so Failed can wrap a new-expression.
    job->ErrorClass = "Exception";
    job->ErrorMessage = "boom";
    return job;
}

// Torrent 'a' selected and shown on the files page with the given file list
// (one "name,priority,size,..." line each, CR LF ended); the jobs queued so
// far are forgotten.
inline void ShowFiles(Window &w, const QString &fileList)
{
    // The files page needs the window's own record, so the row is added with AddRecord. Selecting
    // it and emitting the selection signal makes the page follow that torrent before the files
    // reply is delivered.
    w.AddRecord('a');
    w.Select({'a'});
    emit w.form->torrentSelectionChanged();
    TDetailPages *pages = w.Pages();
    pages->ShowPage(TDetailPages::PageFiles);
    auto *files = new TTorrentFiles(HashOf('a'), {});
    files->Files = fileList;
    w.Deliver(files, WM_TORRENTFILES);
    // One row per CR LF: a three-line list must give three rows, or the test stops here.
    ASSERT_EQ(pages->Files()->rowCount(), int(fileList.count(QStringLiteral("\r\n"))));
    // Cleared so the caller sees only the jobs its own step queues, not those from selecting and
    // showing the page.
    w.queued.clear();
}

inline void SelectFiles(Window &w, const QList<int> &rows)
{
    // Any earlier selection is cleared first; an empty list leaves no file selected.
    ReportListView *list = w.Pages()->FileList();
    list->selectionModel()->clearSelection();
    for (int r : rows)
        list->selectionModel()->select(list->model()->index(r, 0),
                                       QItemSelectionModel::Rows | QItemSelectionModel::Select);
}

} // namespace commandstest
