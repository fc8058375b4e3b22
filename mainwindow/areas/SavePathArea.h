#pragma once
// Where each listed torrent's data lies. The status record has no room for
// it, so the engine is asked once per torrent, when its first status arrives,
// and again after its storage was moved until the move shows; the player and
// the anti-virus scan read the answer here.
#include "ReplyDispatch.h"
#include "WindowArea.h"

#include <QHash>
#include <QSet>
#include <QString>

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
    // Queues one question unless one is already on its way.
    void Refresh(const QString &hash);

private:
    void StatusApplied(const QString &hash);
    void Forget(const QString &hash);
    void WMSavePath(TJobPtr &job);

    TListArea &m_list;
    QHash<QString, QString> m_paths;
    QHash<QString, QString> m_moves; // hash -> folder a move goes to
    QSet<QString> m_inFlight;
};
