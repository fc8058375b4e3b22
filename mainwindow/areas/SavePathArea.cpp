#include "SavePathArea.h"

#include "ListArea.h"
#include "TorrentListModel.h"
#include "WindowContext.h"
#include "engine/TorrentJobsUnit.h"

#include <QDir>
#include <algorithm>

namespace {
// Folders compare without their trailing separator and "." or ".." steps.
QString Normal(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}
} // namespace

TSavePathArea::TSavePathArea(TWindowContext &context, TListArea &list) : TWindowArea(context), m_list(list) {}

void TSavePathArea::Build()
{
    // Failed jobs come here too, so a torrent is never left marked as asked.
    m_context.Replies().On<TGetSavePath>([this](TJobPtr &job) { WMSavePath(job); },
                                         TReplyDispatcher::AlsoOnFailure);
    m_context.Replies().On<TMoveStorage>([this](TMoveStorage &job) { FollowMove(job.Hash, job.Path); },
                                         TReplyDispatcher::ForListedTorrent);
    connect(&m_list, &TListArea::statusApplied, this, &TSavePathArea::StatusApplied);
    connect(&m_list, &TListArea::torrentRemoved, this, &TSavePathArea::Forget);
}

QString TSavePathArea::SavePathOf(const QString &hash) const
{
    return m_paths.value(hash);
}

QString TSavePathArea::SavePathOr(const QString &hash, const QString &fallback) const
{
    const QString path = SavePathOf(hash);
    return path.isEmpty() ? fallback : path;
}

TSavePathArea::~TSavePathArea()
{
    for (TCustomWorkObject *job : m_questions)
        delete job;
}

void TSavePathArea::FollowMove(const QString &hash, const QString &target)
{
    if (target.isEmpty()) return;
    m_moves.insert(hash, Normal(target));
    m_backoff.remove(hash);
    Refresh(hash);
}

void TSavePathArea::Refresh(const QString &hash)
{
    if (m_inFlight.contains(hash)) return;
    m_inFlight.insert(hash);
    if (m_questions.empty())
        QMetaObject::invokeMethod(this, &TSavePathArea::SendQuestions, Qt::QueuedConnection);
    m_questions.push_back(new TGetSavePath(hash, m_context.Reply()));
}

void TSavePathArea::SendQuestions()
{
    std::vector<TCustomWorkObject *> questions;
    questions.swap(m_questions);
    m_context.QueueEngineJobs(questions);
}

void TSavePathArea::StatusApplied(const QString &hash)
{
    // Known and not moving: the usual case, nothing to ask.
    if (m_paths.contains(hash) && !m_moves.contains(hash)) return;
    const auto waiting = m_backoff.find(hash);
    if (waiting != m_backoff.end() && waiting->wait > 0) {
        --waiting->wait;
        return;
    }
    Refresh(hash);
}

void TSavePathArea::Forget(const QString &hash)
{
    m_paths.remove(hash);
    m_moves.remove(hash);
    m_backoff.remove(hash);
}

void TSavePathArea::WMSavePath(TJobPtr &job)
{
    const auto &reply = dynamic_cast<const TGetSavePath &>(*job);
    m_inFlight.remove(reply.Hash);
    // A torrent removed meanwhile gets no entry back.
    if (!m_list.TorrentModel().Find(reply.Hash)) return;
    if (!reply.Failed() && !reply.SavePath.isEmpty()) {
        // Most torrents share a folder: they share its text too.
        auto folder = m_folders.constFind(reply.SavePath);
        if (folder == m_folders.cend()) folder = m_folders.insert(reply.SavePath);
        m_paths.insert(reply.Hash, *folder);
    }
    const auto move = m_moves.constFind(reply.Hash);
    if (move != m_moves.cend() && !reply.SavePath.isEmpty() && *move == Normal(reply.SavePath))
        m_moves.erase(move);
    if (m_paths.contains(reply.Hash) && !m_moves.contains(reply.Hash)) {
        m_backoff.remove(reply.Hash);
        return;
    }
    // Still missing: wait longer before the next question.
    Backoff &b = m_backoff[reply.Hash];
    b.wait = b.gap;
    b.gap = std::min(b.gap * 2, LongestGap);
}
