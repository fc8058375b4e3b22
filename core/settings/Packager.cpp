/*
 * Builds and opens the package envelope. Pack compresses with qCompress and strips its size
 * prefix, enciphers with the process-wide Crypter, then frames the payload between header and
 * tail. Unpack checks the frame with ParseHeader, deciphers, rebuilds the prefix from the header
 * length, inflates, and checks the final size. The header length is always the size of the
 * original data, not of the payload.
 */
#include "settings/Packager.h"

#include "settings/Crypter.h"

#include <QtEndian>

namespace {
const QByteArray Magic = QByteArrayLiteral("<DATA");
const QByteArray Tail = QByteArrayLiteral("<TAIL_PACKET>");
// zlib never expands by more than this factor; a larger claim is a damaged
// header, and refusing it keeps a crafted file from asking for gigabytes.
constexpr qint64 MaxInflateRatio = 1032;

bool ParseFlag(char c, bool &flag)
{
    // Any digit parses, but only '1' sets the flag, so '2' reads as false.
    if (c < '0' || c > '9') return false;
    flag = c == '1';
    return true;
}
} // namespace

QByteArray TPackager::Pack(const QByteArray &data, bool compress, int level, bool encipher)
{
    QByteArray payload = data;
    bool compressed = false;
    if (compress) {
        // qCompress is zlib's compress2 behind a 4-byte size prefix.
        const QByteArray z = qCompress(data, level);
        // The prefix is dropped because the header carries the length. A result of 4 bytes or
        // fewer is not used, so the data stays uncompressed and the flag says so.
        if (z.size() > 4) {
            payload = z.mid(4);
            compressed = true;
        }
    }
    if (encipher) payload = Crypter().EncryptString(payload);
    QByteArray out = Magic;
    out += compressed ? '1' : '0';
    out += encipher ? '1' : '0';
    // Example: 10 bytes, compressed and enciphered, give "<DATA1110>", then the payload, then
    // "<TAIL_PACKET>".
    out += QByteArray::number(data.size());
    out += '>';
    out += payload;
    out += Tail;
    return out;
}

bool TPackager::ParseHeader(const QByteArray &envelope, THeader &header)
{
    // Eight bytes cover the magic, both flags and one more character, so envelope[5] and
    // envelope[6] are in range.
    if (!envelope.startsWith(Magic) || envelope.size() < 8) return false;
    if (!ParseFlag(envelope[5], header.compressed) || !ParseFlag(envelope[6], header.enciphered))
        return false;
    const qsizetype gt = envelope.indexOf('>', 7);
    if (gt < 0) return false;
    const QByteArray digits = envelope.mid(7, gt - 7);
    // One to ten digits with no leading zero: "0" passes, "007" does not. toLongLong cannot
    // overflow, and the qint32 limit then rejects values such as 9999999999.
    if (digits.isEmpty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    header.length = digits.toLongLong();
    return header.length <= std::numeric_limits<qint32>::max();
}

QByteArray TPackager::Unpack(const QByteArray &envelope)
{
    THeader header;
    if (!ParseHeader(envelope, header) || !envelope.endsWith(Tail)) return {};
    // The first '>' is the header's own, since the magic and flag digits hold none. end < start
    // happens only when the tail overlaps the header.
    const qsizetype start = envelope.indexOf('>') + 1;
    const qsizetype end = envelope.size() - Tail.size();
    if (end < start) return {};
    QByteArray data = envelope.mid(start, end - start);

    if (header.enciphered) {
        QByteArray plain;
        if (!Crypter().DecryptString(data, plain)) throw EPackageError("the payload cannot be deciphered");
        data = plain;
    }
    if (header.compressed) {
        // Checked before inflating: with 100 payload bytes, any length above 103264 is refused.
        if (header.length > MaxInflateRatio * data.size() + 64)
            throw EPackageError("the length in the header does not fit the payload");
        QByteArray z(4, Qt::Uninitialized);
        // qUncompress expects the big-endian size prefix that Pack stripped; the header length
        // fills it in.
        qToBigEndian(quint32(header.length), z.data());
        z += data;
        QByteArray inflated = qUncompress(z);
        // An empty result is correct for a declared length of 0 and is not treated as a failure.
        if (inflated.isEmpty() && header.length != 0) throw EPackageError("the payload cannot be inflated");
        data = inflated;
    }
    // Also catches an uncompressed payload whose size differs from the header.
    if (data.size() != header.length)
        throw EPackageError("the payload does not hold the length in the header");
    return data;
}
