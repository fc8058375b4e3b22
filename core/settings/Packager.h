#pragma once
// The package envelope around every protected file:
// "<DATA" compressed-flag enciphered-flag length ">" payload "<TAIL_PACKET>",
// the payload being the data, zlib-compressed, then enciphered.
#include <QByteArray>
#include <stdexcept>

// A payload that cannot be deciphered or inflated, or does not hold as many
// bytes as its header says.
class EPackageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TPackager
{
public:
    struct THeader
    {
        qint64 length = 0;
        bool compressed = false;
        bool enciphered = false;
    };

    // zlib levels: none 0, fastest 1, default -1, maximum 9.
    static QByteArray Pack(const QByteArray &data, bool compress = true, int level = -1,
                           bool encipher = true);
    // The data of an envelope. Empty when the header, its magic or the tail is
    // wrong; throws EPackageError for a damaged payload.
    static QByteArray Unpack(const QByteArray &envelope);
    // False for a header that is not "<DATA" d d digits ">".
    static bool ParseHeader(const QByteArray &envelope, THeader &header);
};
