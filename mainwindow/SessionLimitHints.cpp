#include "SessionLimitHints.h"

#include <QStringList>

namespace {
QString Lines(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}
} // namespace

const QList<QPair<QString, QString>> &SessionLimitHints()
{
    static const QString activeCounts = Lines({
        QStringLiteral("Active Downloads and Active Seeds control how many active seeding and downloading "
                       "torrents the"),
        QStringLiteral("queuing mechanism allows. The target number of active torrents is min(Downloads + "
                       "Seeds, Limit)."),
        QStringLiteral(
            "Downloads and Seeds are upper limits on the number of downloading torrents and seeding "
            "torrents"),
        QStringLiteral("respectively. Setting the value to zero means unlimited downloads or seeds"),
    });
    static const QList<QPair<QString, QString>> hints = {
        {QStringLiteral("dxBarLargeButtonAutoManaged"),
         Lines({
             QStringLiteral(
                 "Brambleworth supports queuing. Which means it makes sure that a limited number of "
                 "torrents are being"),
             QStringLiteral(
                 "downloaded at any given time, and once a torrent is completely downloaded, the next "
                 "in line is started."),
             QStringLiteral(
                 "Torrents that are auto managed are subject to the queuing and the active torrents "
                 "limits."),
             QString(),
             QStringLiteral("The limits of the number of downloading and seeding torrents are controlled via "
                            "active downloads,"),
             QStringLiteral(
                 "active seeds and active limit in the session settings tab. These limits take non "
                 "auto managed torrents"),
             QStringLiteral(
                 "into account as well. If there are more non-auto managed torrents being downloaded "
                 "than the active"),
             QStringLiteral("downloads setting, any auto managed torrents will be queued until torrents are "
                            "removed so that the"),
             QStringLiteral("number drops below the limit"),
         })},
        {QStringLiteral("cxBarEditItemActiveDownloads"), activeCounts},
        {QStringLiteral("cxBarEditItemActiveSeeds"), activeCounts},
        {QStringLiteral("cxBarEditItemActiveLimit"),
         QStringLiteral(
             "Active Limit is a hard limit on the number of active torrents. This applies even to slow "
             "torrents")},
        {QStringLiteral("cxBarEditItemExcludeSlowTorrents"),
         Lines({
             QStringLiteral(
                 "If \"Don't count slow torrents\" is true, torrents without any payload transfers are "
                 "not subject to"),
             QStringLiteral(
                 "the active seeds and active downloads limits. This is intended to make it more likely "
                 "to utilize all"),
             QStringLiteral(
                 "available bandwidth, and avoid having torrents that don't transfer anything block the "
                 "active slots"),
         })},
    };
    return hints;
}
