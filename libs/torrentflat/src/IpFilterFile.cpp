#include "IpFilterFile.h"

#include "FlatUtil.h"

#include <boost/asio/ip/address.hpp>

#include <sstream>

namespace ltflat {

namespace {

std::string Trim(const std::string &s)
{
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// eMule writes IPv4 octets zero-padded ("001.009.096.105"); the resolver would read
// those as octal, so strip the padding first.
bool ParseAddress(const std::string &text, libtorrent::address &out)
{
    std::string t = Trim(text);
    boost::system::error_code ec;
    if (t.find(':') == std::string::npos) {
        std::string clean;
        std::stringstream parts(t);
        std::string part;
        int count = 0;
        while (std::getline(parts, part, '.')) {
            if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
                return false;
            int v = std::stoi(part);
            if (v > 255) return false;
            clean += (count ? "." : "") + std::to_string(v);
            ++count;
        }
        if (count != 4) return false;
        out = boost::asio::ip::make_address_v4(clean, ec);
    } else {
        out = boost::asio::ip::make_address_v6(t, ec);
    }
    return !ec;
}

} // namespace

int32_t LoadIpFilterFile(const std::string &path, libtorrent::ip_filter &filter)
{
    // Published filter lists run to some tens of megabytes.
    constexpr std::size_t kMaxIpFilterBytes = 256u * 1024 * 1024;
    auto data = ReadWholeFile(path, kMaxIpFilterBytes);
    if (!data) return -1;
    int32_t rules = 0;
    std::stringstream in(std::string(data->begin(), data->end()));
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        std::size_t dash = t.find('-');
        std::size_t comma = t.find(',', dash == std::string::npos ? 0 : dash);
        if (dash == std::string::npos || comma == std::string::npos) continue;
        std::size_t comma2 = t.find(',', comma + 1);
        std::string levelText =
            Trim(t.substr(comma + 1, comma2 == std::string::npos ? std::string::npos : comma2 - comma - 1));
        if (levelText.empty() || levelText.find_first_not_of("0123456789") != std::string::npos) continue;
        int level = std::stoi(levelText.substr(0, 6));
        if (level > 127) continue;
        libtorrent::address first, last;
        if (!ParseAddress(t.substr(0, dash), first) ||
            !ParseAddress(t.substr(dash + 1, comma - dash - 1), last))
            continue;
        if (first.is_v4() != last.is_v4() || last < first) continue;
        filter.add_rule(first, last, libtorrent::ip_filter::blocked);
        ++rules;
    }
    return rules;
}

} // namespace ltflat
