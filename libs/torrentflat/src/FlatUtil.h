// Small helpers shared by the engine's entry points: folders, files, texts.
#pragma once

#include "LibTorrentFlat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ltflat {

// "<user app data>/Brambleworth/" with a trailing '/'; user app data is
// $XDG_DATA_HOME, else $HOME/.local/share.
std::string AppDataFolder();
// "<user app data>/Brambleworth/torrents/", created on first use.
std::string TorrentsFolder();

// Makes a folder and its parents; true when it exists afterwards.
bool MakePath(const std::string &path);

// Largest ".torrent" (and torrent metadata) the engine reads: libtorrent's own default
// load limit.
constexpr std::size_t kMaxTorrentFileBytes = LTF_MAX_TORRENT_FILE_BYTES;
// Resume data can hold the metadata as well as the torrent's state.
constexpr std::size_t kMaxResumeFileBytes = 2 * kMaxTorrentFileBytes;

// Reads a regular file of at most maxBytes. FIFOs, devices, sockets and folders are
// refused at once, without blocking; so is a larger file. why (when given) says what
// went wrong.
std::optional<std::vector<char>> ReadWholeFile(const std::string &path, std::size_t maxBytes,
                                               std::string *why = nullptr);
// Writes a temporary file beside path, flushes it to disk and renames it over path,
// so a crash leaves either the old or the new file, never a torn one. Without sync the
// flush is left to the system: after a power cut the file may be empty, never torn.
bool WriteFileAtomically(const std::string &path, const char *data, std::size_t size, bool sync = true);
void RemoveFileQuietly(const std::string &path);

// Text passed as pointer + length; NULL or a negative length gives an empty text.
std::string TextArg(const char *text, int32_t len);

// A 40-hex info-hash argument, lower-cased; nothing when the argument is malformed.
std::optional<std::string> HashArg(const char *hash);

// Copies text into a fixed char[n] field: cut at a UTF-8 character boundary, NUL-padded.
void CopyField(char *field, std::size_t fieldSize, std::string_view text);

// Replaces control characters (below 0x20 and 0x7F) with '_'.
std::string ReplaceControls(std::string_view text);

// One comma-text item: quoted (inner quotes doubled) when it holds a blank, comma,
// quote or control character, or is empty.
std::string CommaItem(std::string_view text);

// Length of the longest prefix of text not longer than max bytes that does not split
// a UTF-8 character.
std::size_t Utf8Cut(std::string_view text, std::size_t max);

// A magnet link as libtorrent reads it: the scheme, the parameter names and the
// "urn:btih:" / "urn:btmh:" prefixes in lower case (the hashes it reads in either case).
// Anything else is left as it is.
std::string NormalizeMagnetLink(std::string_view link);

// Splits on LF (a CR before it is dropped), trims blanks, drops empty lines.
std::vector<std::string> SplitLines(std::string_view text);

} // namespace ltflat
