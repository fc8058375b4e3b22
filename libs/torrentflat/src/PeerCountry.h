// Country of a peer's address from the system's GeoIP country databases.
#pragma once

#include <libtorrent/address.hpp>

#include <cstdint>
#include <string>

namespace ltflat {

struct PeerCountry
{
    char code[2] = {0, 0}; // two letters, no terminator; zeros when unknown
    int32_t id = 0;        // the database's country id, the flag index; 0 when unknown
};

// Looks up a public address. Private, loopback, link-local and multicast addresses,
// addresses the database does not know, and a missing or unreadable database all give
// an empty result. Safe to call from any thread; the databases are opened on first use.
PeerCountry CountryOf(const libtorrent::address &address);

// Points the lookup at other database files and closes the ones already open; the next
// lookup opens the new files. Lets tests check the behaviour without a database.
void SetCountryDatabases(const std::string &v4Path, const std::string &v6Path);

} // namespace ltflat
