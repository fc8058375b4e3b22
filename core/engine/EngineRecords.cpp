/*
 * Turns the engine's fixed-size result records into Qt values: fixed-width texts, peer counts
 * clamped to the array capacity, set bits as lists of words, and comma text as lines and file
 * objects. The peer accessors index only below the clamped count, so a reported count larger than
 * the array is never read past.
 */
#include "EngineRecords.h"

#include "CommaText.h"
#include "TorrentJobsUnit.h"

#include <algorithm>
#include <cstring>
#include <utility>

QString FixedText(const char *field, int width)
{
    if (!field || width <= 0) return QString();
    // The NUL search is bounded by width, so an unterminated field gives exactly width bytes. For
    // example, width 8 holding "abc" then NULs gives 3 bytes.
    const void *nul = std::memchr(field, 0, std::size_t(width));
    const int n = nul ? int(static_cast<const char *>(nul) - field) : width;
    return QString::fromUtf8(field, n);
}

int ConnectedPeerCount(const TPeerInfoList *list)
{
    // A negative count becomes 0 and a count above the array capacity becomes the capacity.
    return list ? std::clamp<int32_t>(list->count, 0, LTF_MAX_PEER_INFO) : 0;
}

int FullPeerCount(const TFullPeerList *list)
{
    return list ? std::clamp<int32_t>(list->count, 0, LTF_MAX_PEER_LIST) : 0;
}

const TPeerInfoRec *ConnectedPeerAt(const TPeerInfoList *list, int i)
{
    return i >= 0 && i < ConnectedPeerCount(list) ? &list->peers[i] : nullptr;
}

const TPeerListEntry *FullPeerAt(const TFullPeerList *list, int i)
{
    return i >= 0 && i < FullPeerCount(list) ? &list->entries[i] : nullptr;
}

namespace {
QStringList BitTexts(int32_t bits, std::initializer_list<std::pair<int32_t, const char *>> table)
{
    QStringList texts;
    // The output follows the table's order, and bits missing from the table are ignored. For
    // example, interesting and seed set gives ["interesting", "seed"].
    for (const auto &[bit, text] : table)
        if (bits & bit) texts.append(QString::fromLatin1(text));
    return texts;
}
} // namespace

QStringList PeerFlagTexts(int32_t flags)
{
    return BitTexts(flags, {{LTF_PEER_INTERESTING, "interesting"},
                            {LTF_PEER_CHOKED, "choked"},
                            {LTF_PEER_REMOTE_INTERESTED, "remote_interested"},
                            {LTF_PEER_REMOTE_CHOKED, "remote_choked"},
                            {LTF_PEER_SUPPORTS_EXTENSIONS, "supports_extensions"},
                            {LTF_PEER_LOCAL_CONNECTION, "local_connection"},
                            {LTF_PEER_HANDSHAKE, "handshake"},
                            {LTF_PEER_CONNECTING, "connecting"},
                            {LTF_PEER_QUEUED, "queued"},
                            {LTF_PEER_ON_PAROLE, "on_parole"},
                            {LTF_PEER_SEED, "seed"},
                            {LTF_PEER_OPTIMISTIC_UNCHOKE, "optimistic_unchoke"},
                            {LTF_PEER_SNUBBED, "snubbed"},
                            {LTF_PEER_UPLOAD_ONLY, "upload_only"},
                            {LTF_PEER_RC4_ENCRYPTED, "rc4_encrypted"},
                            {LTF_PEER_PLAINTEXT_ENCRYPTED, "plaintext_encrypted"}});
}

QStringList PeerSourceTexts(int32_t source)
{
    return BitTexts(source, {{LTF_SOURCE_TRACKER, "tracker"},
                             {LTF_SOURCE_DHT, "dht"},
                             {LTF_SOURCE_PEX, "pex"},
                             {LTF_SOURCE_LSD, "lsd"},
                             {LTF_SOURCE_RESUME_DATA, "resume_data"},
                             {LTF_SOURCE_INCOMING, "incoming"}});
}

QString BandwidthStateText(int32_t state)
{
    // Any value other than 1, 2 or 3, negatives included, reads as "idle".
    switch (state) {
    case 1:
        return QStringLiteral("torrent");
    case 2:
        return QStringLiteral("global");
    case 3:
        return QStringLiteral("network");
    default:
        return QStringLiteral("idle");
    }
}

bool PiecesMapEmpty(const TPiecesRec *pieces)
{
    // Only the first colour entry is checked: zero or the empty-bar colour means empty.
    return !pieces || pieces->colours[0] == 0 || pieces->colours[0] == LTF_COLOUR_EMPTY_BAR;
}

QStringList ParseAlerts(const QString &text)
{
    return CommaText::Split(text);
}

QStringList CommaTextLines(const QString &text)
{
    QStringList lines;
    QString line;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A line break inside quotes stays part of the line. For example, "a""b" toggles four
        // times and ends outside quotes.
        if (c == QLatin1Char('"')) quoted = !quoted; // a doubled quote toggles twice
        if (!quoted && (c == QLatin1Char('\r') || c == QLatin1Char('\n'))) {
            // A CR followed by LF counts as one break, not two.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
            lines.append(line);
            line.clear();
            continue;
        }
        line += c;
    }
    // For example, "a\nb\n" gives ["a", "b"], while "a\n\nb" keeps an empty middle line.
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

std::vector<std::unique_ptr<TTorrentFileObj>> ParseFileList(const QString &hash, const QString &text)
{
    std::vector<std::unique_ptr<TTorrentFileObj>> files;
    for (const QString &line : CommaTextLines(text)) {
        // Each line is split into its fields and assigned to a new object that carries the torrent
        // hash; line order is kept.
        auto file = std::make_unique<TTorrentFileObj>(hash);
        file->Assign(CommaText::Split(line));
        files.push_back(std::move(file));
    }
    return files;
}
