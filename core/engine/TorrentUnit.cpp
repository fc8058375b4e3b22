#include "TorrentUnit.h"

#include "EngineRecords.h"
#include "FormatText.h"
#include "GlobalUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr double MSecsPerDay = 86400000.0;
constexpr double SecondsPerDay = 86400.0;
constexpr double UnixEpochOle = 25569.0; // 1970-01-01 in days since 1899-12-30

std::function<QDateTime()> &Clock()
{
    static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}

std::function<bool()> &SessionPausedQuery()
{
    static std::function<bool()> query = [] { return false; };
    return query;
}

double NowOle()
{
    return DateTimeToOle(Clock()());
}

// printf's %.Nf rounds ties away from zero; keep that for the day texts.
QString LocaleFixed(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return QLocale::system().toString(std::round(value * scale) / scale, 'f', decimals);
}

QString TimeOfDayText(double days)
{
    const qint64 ms = std::llround((days - std::floor(days)) * MSecsPerDay) % qint64(MSecsPerDay);
    return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("hh:mm:ss"));
}
} // namespace

double DateTimeToOle(const QDateTime &t)
{
    // Work in wall time so a date means the same local day and hour everywhere.
    const QDateTime local = t.toLocalTime();
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    return double(wall.toMSecsSinceEpoch()) / MSecsPerDay + UnixEpochOle;
}

QDateTime OleToDateTime(double days)
{
    const qint64 ms = std::llround((days - UnixEpochOle) * MSecsPerDay);
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

bool ParseStartedValue(const QString &text, double &value)
{
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok) v = QLocale::system().toDouble(t, &ok);
    // Written under a locale with a decimal comma that is not the current one.
    if (!ok && t.count(QLatin1Char(',')) == 1 && !t.contains(QLatin1Char('.')))
        v = QLocale::c().toDouble(QString(t).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

const QString TTorrent::DashText = QStringLiteral(u"\u2013\u2013:\u2013\u2013:\u2013\u2013");

TTorrent::TTorrent(const QString &hash, const QString &source)
    : TTorrent(hash, source, ReadOrWriteStartupFile(hash))
{
}

TTorrent::TTorrent(const QString &hash, const QString &source, double started)
    : Hash(hash), Started(started), m_etaText(DashText)
{
    if (source == SavedSource(hash))
        m_sourceIsSaved = true;
    else
        m_source = source;
}

QString TTorrent::SavedSource(const QString &hash)
{
    return UserDataFolder() + QStringLiteral("torrents/") + hash + QStringLiteral(".torrent");
}

QString TTorrent::Source() const
{
    return m_sourceIsSaved ? SavedSource(Hash) : m_source;
}

TTorrent::~TTorrent() = default;

bool TTorrent::IsValidHash(const QString &hash)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    return re.match(hash).hasMatch();
}

QString TTorrent::StartupFileName(const QString &hash)
{
    if (!IsValidHash(hash)) return QString();
    return UserDataFolder() + QStringLiteral("torrents/") + hash + QStringLiteral(".startup");
}

std::optional<double> TTorrent::ReadStartupFile(const QString &hash)
{
    const QString fileName = StartupFileName(hash);
    if (fileName.isEmpty()) return std::nullopt;
    if (::access(QFile::encodeName(fileName).constData(), F_OK) != 0) return std::nullopt;
    // Read whole and unbuffered: the file is one short line, and thousands are
    // read at every start.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Exception(Format("Cannot open file \"%s\". %s", fileName, file.errorString()));
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(QLatin1String("Started"), Qt::CaseInsensitive) == 0) {
            double value = 0;
            if (ParseStartedValue(line.mid(eq + 1).toString(), value)) return value;
            break;
        }
    }
    return std::nullopt;
}

double TTorrent::ReadOrWriteStartupFile(const QString &hash)
{
    const double now = NowOle();
    const QString fileName = StartupFileName(hash);
    if (fileName.isEmpty()) return now;
    // Missing or holding no date: now, written so the date stays put from here on.
    if (const std::optional<double> started = ReadStartupFile(hash)) return *started;

    const QByteArray path = QFile::encodeName(fileName);
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // Replaced whole by a rename, but not flushed to disk: thousands are
    // written at a first start, and a crash can cost at most the date.
    const QByteArray temp = path + ".tmp";
    const QByteArray line = "Started=" + QByteArray::number(now, 'g', 15) + "\n";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Exception(
            Format("Cannot create file \"%s\". %s", fileName, QString::fromLocal8Bit(std::strerror(errno))));
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temp.constData(), path.constData()) == 0) return now;
    if (!error) error = errno;
    ::unlink(temp.constData());
    throw Exception(Format("Cannot create file \"%s\". %s", fileName,
                           QString::fromLocal8Bit(std::strerror(error ? error : EIO))));
}

void TTorrent::SetStatus(const TTorrentStatusRec &rec)
{
    m_status.Assign(rec);
    m_hasStatus = true;
}

void TTorrent::SetStatus(std::unique_ptr<TGetTorrentStatus> job)
{
    if (const TTorrentStatusRec *rec = job ? job->Rec() : nullptr)
        SetStatus(*rec);
    else
        m_hasStatus = false;
}

void TTorrent::SetFullPeerList(std::unique_ptr<TGetFullPeerList> job)
{
    m_fullPeerList = std::move(job);
}

void TTorrent::SetConnectedPeers(std::unique_ptr<TGetConnectedPeers> job)
{
    m_peerRows = 0;
    m_connectedPeers = std::move(job);
    if (m_connectedPeers) m_peerRows = ConnectedPeerCount(m_connectedPeers->List());
}

QString TTorrent::GetETAText(bool showRemaining)
{
    const TStatusCopy *s = Status();
    if (!s) return m_etaText;

    m_etaText = DashText;
    if (SessionPausedQuery()() || s->paused == 1 || s->state != 3 || s->num_peers == 0) {
        ClearSamples();
        return m_etaText;
    }

    // The engine's rate is bytes moved over time as its own reports time them; the
    // status's age when it reaches the window varies, so the window's clock would
    // misdate "total done" by up to a report interval. A transfer still starting
    // up has no rate to count yet.
    const double sample =
        std::isfinite(s->download_payload_rate) ? std::max(0.0, double(s->download_payload_rate)) : 0.0;
    if (m_sampleCount == 0 && sample <= 0) return m_etaText;
    if (!m_samples) m_samples = std::make_unique<TEtaSample[]>(EtaSampleCount);
    if (m_sampleCount == 1 && m_firstOfRun) {
        m_sampleCount = 0;
        m_firstOfRun = false;
    } else if (m_sampleCount == 0) {
        m_firstOfRun = true;
    }
    if (m_sampleCount >= EtaSampleCount) {
        m_sampleStart = quint8((m_sampleStart + 1) % EtaSampleCount);
        --m_sampleCount;
    }
    m_samples[(m_sampleStart + m_sampleCount) % EtaSampleCount] = {sample};
    ++m_sampleCount;

    double sum = 0;
    for (int i = 0; i < m_sampleCount; ++i)
        sum += Sample(i).Rate;
    const double rate = sum / m_sampleCount * SecondsPerDay; // bytes per day
    if (rate <= 0.0001) return m_etaText;

    // What is left of what is wanted. Peers that hold less than one whole copy
    // between them cannot finish it: no time to show.
    if (!(s->distributed_copies >= 1.0f)) return m_etaText;
    const double left = double(s->total_wanted) - double(s->total_wanted_done);
    if (!(left > 0)) return m_etaText;
    // Whole seconds, rounded up: a download with bytes left never reads 00:00:00.
    // (A hair above a whole second is that second: no 02:00:01 from rounding noise.)
    const double remaining =
        std::max(1.0, std::ceil(left / rate * SecondsPerDay - 1e-6)) / SecondsPerDay; // days

    if (remaining >= 2.0)
        m_etaText = LocaleFixed(remaining, 0) + QStringLiteral(" days");
    else if (remaining >= 1.0)
        m_etaText = QStringLiteral("~") + LocaleFixed(remaining, 1) + QStringLiteral(" day");
    else
        m_etaText = TimeOfDayText(showRemaining ? remaining : NowOle() + remaining);
    return m_etaText;
}

void TTorrent::CatchUpSpeed(quint32 refresh)
{
    if (SpeedList.Count() == 0) return;
    if (qint32(refresh - m_speedRefresh) <= 0) return;
    const TSpeed last = SpeedList.Items(SpeedList.Count() - 1);
    // A list's worth of copies is all that can show.
    const quint32 missed = std::min<quint32>(refresh - m_speedRefresh, quint32(SpeedList.Capacity()));
    for (quint32 i = 0; i < missed; ++i)
        SpeedList.Add(TSpeed(SpeedList.Counter(), last.DownloadRate(), last.UploadRate()));
    m_speedRefresh = refresh;
}

void TTorrent::RecordSpeed(quint32 refresh, double downloadKBs, double uploadKBs)
{
    if (SpeedList.Count() > 0 && m_speedRefresh == refresh) {
        TSpeed &last = SpeedList.Items(SpeedList.Count() - 1);
        last.SetDownloadRate(downloadKBs);
        last.SetUploadRate(uploadKBs);
        return;
    }
    CatchUpSpeed(refresh - 1);
    SpeedList.Add(TSpeed(SpeedList.Counter(), downloadKBs, uploadKBs));
    m_speedRefresh = refresh;
}

void TTorrent::SetClock(std::function<QDateTime()> clock)
{
    Clock() = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

void TTorrent::SetSessionPausedQuery(std::function<bool()> query)
{
    SessionPausedQuery() = query ? std::move(query) : [] { return false; };
}
