// Reader of eMule "ipfilter.dat" files.
#pragma once

#include <libtorrent/ip_filter.hpp>

#include <cstdint>
#include <string>

namespace ltflat {

// Adds a blocking rule for every line "first - last , level , description" whose level
// is 127 or below; other lines and comments are skipped. Returns the number of rules
// added, or -1 when the file cannot be read.
int32_t LoadIpFilterFile(const std::string &path, libtorrent::ip_filter &filter);

} // namespace ltflat
