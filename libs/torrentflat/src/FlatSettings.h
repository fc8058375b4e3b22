// Translation of the program's settings records into libtorrent settings.
#pragma once

#include "LibTorrentFlat.h"

#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>

#include <string>

namespace lt = libtorrent;

namespace ltflat {

// Text of a record's fixed field with its separate length (clamped to the field).
std::string RecordText(const char *field, std::size_t fieldSize, int32_t len);

// The settings every new session starts with: discovery off, no listen socket.
lt::settings_pack CreationSettings(const std::string &fingerprint, const std::string &userAgent);

// The disk back end of every new session: pread/pwrite on pooled files, or libtorrent's
// memory mapped or plain posix one with BRAMBLEWORTH_ENGINE_DISK=mmap or =posix.
lt::disk_io_constructor_type DiskIoConstructor();

// All but the upload limit, which is the session's upload cap.
lt::settings_pack FromSessionParams(const TSessionParamsRec &rec);
lt::settings_pack FromSessionSettings(const TSessionSettingsRec &rec);
// Fails (returns false) for an unknown proxy kind.
bool FromProxySettings(const TProxySettingsRec &rec, lt::settings_pack &out);
lt::settings_pack FromDhtSettings(const TDhtSettingsRec &rec);
lt::settings_pack FromPeSettings(const TPeSettingsRec &rec);

// Rate arguments: -1 and 0 both mean unlimited (0 for libtorrent).
inline int ToLtRate(int32_t rate)
{
    return rate <= 0 ? 0 : rate;
}
inline int32_t FromLtRate(int rate)
{
    return rate <= 0 ? -1 : rate;
}

} // namespace ltflat
