/*
 * Copies between the engine's status record and TStatusCopy: the numbers move in the four byte
 * runs of kRuns, and the three texts go through TStatusText, which keeps only the bytes before
 * each field's first NUL. The static_asserts check that each run starts where kRuns expects in
 * both structs, so a layout change that shifts one against the other stops compilation. Assign,
 * Same and Unpack walk the same runs, then handle the texts.
 */
#include "StatusCopy.h"

#include <cstring>

namespace {
// The numbers lie in four runs around the three texts; the copy holds the
// same runs back to back.
struct TRun
{
    std::size_t recordOffset, copyOffset, size;
};
// The second run, for example, begins at size in the record but, in the copy, at the offset where
// the record's name starts, because the copy has no name field.
constexpr TRun kRuns[] = {
    {0, 0, offsetof(TTorrentStatusRec, name)},
    {offsetof(TTorrentStatusRec, size), offsetof(TStatusNumbers, size),
     offsetof(TTorrentStatusRec, error) - offsetof(TTorrentStatusRec, size)},
    {offsetof(TTorrentStatusRec, next_announce), offsetof(TStatusNumbers, next_announce),
     offsetof(TTorrentStatusRec, current_tracker) - offsetof(TTorrentStatusRec, next_announce)},
    {offsetof(TTorrentStatusRec, total_download), offsetof(TStatusNumbers, total_download),
     sizeof(TTorrentStatusRec) - offsetof(TTorrentStatusRec, total_download)},
};
static_assert(offsetof(TStatusNumbers, size) == offsetof(TTorrentStatusRec, name));
static_assert(offsetof(TStatusNumbers, next_announce) ==
              offsetof(TTorrentStatusRec, error) - sizeof(TTorrentStatusRec::name));
static_assert(offsetof(TStatusNumbers, total_download) == offsetof(TTorrentStatusRec, current_tracker) -
                                                              sizeof(TTorrentStatusRec::name) -
                                                              sizeof(TTorrentStatusRec::error));
static_assert(offsetof(TStatusNumbers, has_incoming) ==
              offsetof(TTorrentStatusRec, has_incoming) - sizeof(TTorrentStatusRec::name) -
                  sizeof(TTorrentStatusRec::error) - sizeof(TTorrentStatusRec::current_tracker));
static_assert(sizeof(TStatusNumbers) == sizeof(TTorrentStatusRec) - sizeof(TTorrentStatusRec::name) -
                                            sizeof(TTorrentStatusRec::error) -
                                            sizeof(TTorrentStatusRec::current_tracker));

// Example: a field holding "abc" followed by NULs gives 3; a field with no NUL counts as its full
// width, so reading stops at the field's end.
std::size_t FieldLength(const char *field, std::size_t width)
{
    const void *nul = std::memchr(field, 0, width);
    return nul ? std::size_t(static_cast<const char *>(nul) - field) : width;
}
} // namespace

bool TStatusText::Same(const char *field, std::size_t width) const
{
    const std::size_t n = FieldLength(field, width);
    return n == std::size_t(m_bytes.size()) && std::memcmp(field, Data(), n) == 0;
}

void TStatusText::Assign(const char *field, std::size_t width)
{
    // Returning early keeps the current QByteArray, so copies that readers took from Bytes() keep
    // sharing its storage.
    if (Same(field, width)) return;
    const std::size_t n = FieldLength(field, width);
    // An empty field becomes a null QByteArray, which Data() turns into "" rather than a null
    // pointer.
    if (n == 0)
        m_bytes = QByteArray();
    else
        m_bytes = QByteArray(field, qsizetype(n));
}

void TStatusCopy::Assign(const TTorrentStatusRec &rec)
{
    const auto *from = reinterpret_cast<const unsigned char *>(&rec);
    // The cast to the TStatusNumbers base finds where the packed numbers begin; copyOffset counts
    // from there, not from the start of TStatusCopy.
    auto *to = reinterpret_cast<unsigned char *>(static_cast<TStatusNumbers *>(this));
    for (const TRun &run : kRuns)
        std::memcpy(to + run.copyOffset, from + run.recordOffset, run.size);
    name.Assign(rec.name, sizeof rec.name);
    error.Assign(rec.error, sizeof rec.error);
    current_tracker.Assign(rec.current_tracker, sizeof rec.current_tracker);
}

bool TStatusCopy::Same(const TTorrentStatusRec &rec) const
{
    const auto *from = reinterpret_cast<const unsigned char *>(&rec);
    const auto *mine = reinterpret_cast<const unsigned char *>(static_cast<const TStatusNumbers *>(this));
    for (const TRun &run : kRuns)
        if (std::memcmp(mine + run.copyOffset, from + run.recordOffset, run.size) != 0) return false;
    return name.Same(rec.name, sizeof rec.name) && error.Same(rec.error, sizeof rec.error) &&
           current_tracker.Same(rec.current_tracker, sizeof rec.current_tracker);
}

void TStatusCopy::Unpack(TTorrentStatusRec &out) const
{
    // Zeroing first leaves NULs after each text that is shorter than its field.
    std::memset(&out, 0, sizeof out);
    auto *to = reinterpret_cast<unsigned char *>(&out);
    const auto *mine = reinterpret_cast<const unsigned char *>(static_cast<const TStatusNumbers *>(this));
    for (const TRun &run : kRuns)
        std::memcpy(to + run.recordOffset, mine + run.copyOffset, run.size);
    std::memcpy(out.name, name.Data(), std::size_t(name.Size()));
    std::memcpy(out.error, error.Data(), std::size_t(error.Size()));
    std::memcpy(out.current_tracker, current_tracker.Data(), std::size_t(current_tracker.Size()));
}
