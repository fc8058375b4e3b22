// The loopback rule for addresses that name a host: under BRAMBLEWORTH_LOOPBACK_ONLY=1
// no tracker, web seed or DHT node named by a host name other than "localhost" may reach
// libtorrent, which would resolve it (a DNS query off the machine).
#pragma once

#include <libtorrent/add_torrent_params.hpp>

#include <string_view>
#include <vector>

namespace ltflat {

// True for a URL (or a bare host) whose host is a name to look up: neither an IP
// literal nor "localhost". A URL without a recognisable host counts as named.
bool NamesHost(std::string_view urlOrHost);

// A ".torrent" without its named trackers, web seeds and DHT nodes; the info section
// is copied byte for byte, so the info-hash stays. Adds the number dropped to dropped.
std::vector<char> WithoutNamedHosts(const std::vector<char> &torrent, int &dropped);

// Drops named trackers, web seeds and DHT nodes from the parameters (a magnet link's
// or resume data's); returns how many.
int DropNamedHosts(lt::add_torrent_params &atp);

} // namespace ltflat
