/*
 * Reads one owned torrent record for the views: remaining-time text becomes seconds, and a start
 * stamp or peer job that is absent comes back empty or null.
 */
#include "TorrentRecordView.h"

#include <QLocale>
#include <QRegularExpression>

double EtaSecondsFromText(const QString &text)
{
    static const QRegularExpression days(QStringLiteral("^(~?)([0-9.,]+) days?$"));
    static const QRegularExpression clock(QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d)$"));
    const QString t = text.trimmed();
    // Tried first: "01:02:03" gives 3600 + 120 + 3 = 3723 seconds.
    if (const auto m = clock.match(t); m.hasMatch())
        return m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    if (const auto m = days.match(t); m.hasMatch()) {
        bool ok = false;
        double d = QLocale().toDouble(m.captured(2), &ok);
        // When the current locale rejects the number, commas become dots for the C locale, so "2,5
        // days" gives 216000 seconds.
        if (!ok)
            d = QLocale::c().toDouble(QString(m.captured(2)).replace(QLatin1Char(','), QLatin1Char('.')),
                                      &ok);
        if (ok) return d * 86400.0;
    }
    return qQNaN();
}

QDateTime TorrentRecordView::Started() const
{
    // A stamp of 0 means not set and gives an invalid QDateTime.
    return m_torrent->Started != 0 ? OleToDateTime(m_torrent->Started) : QDateTime();
}

const TPeerInfoList *TorrentRecordView::ConnectedPeers() const
{
    // Null while the record holds no such job, as for the full list below.
    const TGetConnectedPeers *job = m_torrent->ConnectedPeers();
    return job ? job->List() : nullptr;
}

const TFullPeerList *TorrentRecordView::FullPeerList() const
{
    const TGetFullPeerList *job = m_torrent->FullPeerList();
    return job ? job->List() : nullptr;
}
