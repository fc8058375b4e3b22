#pragma once
// Where each listed torrent's data lies. The status record has no room for
// it, so the engine is asked once per torrent, when its first status arrives,
// and again after its storage was moved until the move shows; the player and
// the anti-virus scan read the answer here. An answer still missing (no path
// yet, or a move that has not shown) is asked for again at longer and longer
// intervals of status replies, so a move that failed costs next to nothing.
// The questions of one turn of the event loop go to the engine as one batch.
#include "ReplyDispatch.h"
#include "WindowArea.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <vector>

class TListArea;

class TSavePathArea : public TWindowArea
{
    Q_OBJECT

public:
    TSavePathArea(TWindowContext &context, TListArea &list);

    // The reply routes and the list's signals.
    void Build() override;

    // The torrent's own folder; empty while the engine has not said.
    QString SavePathOf(const QString &hash) const;
    // The same, or fallback while it is not known.
    QString SavePathOr(const QString &hash, const QString &fallback) const;
    // The torrent's storage is being moved to target: it is asked again at
    // each status until the engine names target (a move that fails leaves
    // the old folder in place, so the old answer stays until then).
    void FollowMove(const QString &hash, const QString &target);
    // Queues one question unless one is already on its way; it leaves with
    // the others of this turn of the event loop.
    void Refresh(const QString &hash);

    // A question about the torrent is on its way.
    bool Asking(const QString &hash) const { return m_inFlight.contains(hash); }

    ~TSavePathArea() override;

private:
    void StatusApplied(const QString &hash);
    void Forget(const QString &hash);
    void WMSavePath(TJobPtr &job);
    void SendQuestions();

    // Status replies to let pass before asking again, and the next gap.
    struct Backoff
    {
        int wait = 0;
        int gap = 1;
    };
    static constexpr int LongestGap = 64;

    TListArea &m_list;
    QHash<QString, QString> m_paths;
    QSet<QString> m_folders;           // each save path text once, shared by m_paths
    QHash<QString, QString> m_moves;   // hash -> folder a move goes to
    QHash<QString, Backoff> m_backoff; // torrents whose answer is still missing
    QSet<QString> m_inFlight;
    std::vector<TCustomWorkObject *> m_questions; // not yet sent
};
