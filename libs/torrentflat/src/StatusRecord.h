// A torrent's status as the flat record reports it.
#pragma once

#include "LibTorrentFlat.h"

#include <libtorrent/torrent_status.hpp>

namespace ltflat {

// Everything but the two rate limits, which the session keeps apart.
void FillStatus(TTorrentStatusRec &r, const lt::torrent_status &st);

} // namespace ltflat
