#include "PeerCountry.h"

#include <cstring>
#include <mutex>

#ifdef LTF_HAVE_GEOIP
#include <GeoIP.h>
#include <boost/asio/ip/address_v4.hpp>
#include <unistd.h>
#endif

namespace ltflat {

namespace {

#ifdef LTF_HAVE_GEOIP

bool IsPublicV4(uint32_t a)
{
    auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return !(in(0x00000000u, 8)      // "this" network
             || in(0x0A000000u, 8)   // 10/8
             || in(0x64400000u, 10)  // carrier-grade NAT
             || in(0x7F000000u, 8)   // loopback
             || in(0xA9FE0000u, 16)  // link-local
             || in(0xAC100000u, 12)  // 172.16/12
             || in(0xC0A80000u, 16)  // 192.168/16
             || in(0xE0000000u, 3)); // multicast and reserved
}

bool IsPublicV6(const libtorrent::address_v6 &a)
{
    const auto bytes = a.to_bytes();
    if (a.is_loopback() || a.is_unspecified() || a.is_multicast()) return false;
    if ((bytes[0] & 0xFE) == 0xFC) return false;                  // unique local
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) != 0) return false; // link- and site-local
    return true;
}

// Both databases, opened together on the first lookup and kept for the process.
class Databases
{
public:
    ~Databases() { Close(); }

    void SetPaths(const std::string &v4, const std::string &v6)
    {
        std::lock_guard lock(m_mutex);
        Close();
        m_v4Path = v4;
        m_v6Path = v6;
    }

    PeerCountry LookupV4(uint32_t ip)
    {
        std::lock_guard lock(m_mutex);
        OpenOnce();
        if (!m_v4) return {};
        GeoIPLookup gl{};
        return FromId(GeoIP_id_by_ipnum_gl(m_v4, ip, &gl));
    }

    PeerCountry LookupV6(const libtorrent::address_v6::bytes_type &ip)
    {
        std::lock_guard lock(m_mutex);
        OpenOnce();
        if (!m_v6) return {};
        geoipv6_t raw{};
        std::memcpy(&raw, ip.data(), sizeof raw);
        GeoIPLookup gl{};
        return FromId(GeoIP_id_by_ipnum_v6_gl(m_v6, raw, &gl));
    }

private:
    static PeerCountry FromId(int id)
    {
        PeerCountry out;
        if (id <= 0 || static_cast<unsigned>(id) >= GeoIP_num_countries()) return out;
        const char *code = GeoIP_code_by_id(id);
        if (!code || std::strlen(code) != 2 || code[0] == '-') return out;
        std::memcpy(out.code, code, 2);
        out.id = id;
        return out;
    }

    // A file that is missing or not a country database of the right kind is simply not
    // used; the library's own messages are silenced so nothing reaches the console.
    static GeoIP *Open(const std::string &path, unsigned char edition)
    {
        if (path.empty() || ::access(path.c_str(), R_OK) != 0) return nullptr;
        GeoIP *gi = GeoIP_open(path.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
        if (gi && GeoIP_database_edition(gi) != edition) {
            GeoIP_delete(gi);
            gi = nullptr;
        }
        return gi;
    }

    void OpenOnce()
    {
        if (m_opened) return;
        m_opened = true;
        m_v4 = Open(m_v4Path, GEOIP_COUNTRY_EDITION);
        m_v6 = Open(m_v6Path, GEOIP_COUNTRY_EDITION_V6);
    }

    void Close()
    {
        if (m_v4) GeoIP_delete(m_v4);
        if (m_v6) GeoIP_delete(m_v6);
        m_v4 = m_v6 = nullptr;
        m_opened = false;
    }

    std::mutex m_mutex;
    std::string m_v4Path = "/usr/share/GeoIP/GeoIP.dat";
    std::string m_v6Path = "/usr/share/GeoIP/GeoIPv6.dat";
    GeoIP *m_v4 = nullptr;
    GeoIP *m_v6 = nullptr;
    bool m_opened = false;
};

Databases &TheDatabases()
{
    static Databases db;
    return db;
}

#endif

} // namespace

PeerCountry CountryOf(const libtorrent::address &address)
{
#ifdef LTF_HAVE_GEOIP
    if (address.is_v4()) {
        uint32_t ip = address.to_v4().to_uint();
        return IsPublicV4(ip) ? TheDatabases().LookupV4(ip) : PeerCountry{};
    }
    const libtorrent::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        uint32_t ip = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_uint();
        return IsPublicV4(ip) ? TheDatabases().LookupV4(ip) : PeerCountry{};
    }
    return IsPublicV6(v6) ? TheDatabases().LookupV6(v6.to_bytes()) : PeerCountry{};
#else
    (void)address;
    return {};
#endif
}

void SetCountryDatabases(const std::string &v4Path, const std::string &v6Path)
{
#ifdef LTF_HAVE_GEOIP
    TheDatabases().SetPaths(v4Path, v6Path);
#else
    (void)v4Path;
    (void)v6Path;
#endif
}

} // namespace ltflat
