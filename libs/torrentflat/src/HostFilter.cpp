#include "HostFilter.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>

namespace ltflat {

namespace {

std::string_view HostOf(std::string_view url)
{
    std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        return close == std::string_view::npos ? std::string_view{} : rest.substr(1, close - 1);
    }
    return rest.substr(0, rest.find(':'));
}

bool IsLocalhost(std::string_view host)
{
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    return lower == "localhost";
}

bool IsNamedHost(std::string_view host)
{
    if (host.empty()) return true;
    if (IsLocalhost(host)) return false;
    boost::system::error_code ec;
    boost::asio::ip::make_address(std::string(host), ec);
    return static_cast<bool>(ec);
}

std::string_view View(lt::string_view v)
{
    return {v.data(), v.size()};
}

void Append(std::vector<char> &out, lt::span<const char> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendEntry(std::vector<char> &out, const lt::entry &e)
{
    lt::bencode(std::back_inserter(out), e);
}

// Strings of a list (or a single string) that name no host to look up.
lt::entry::list_type KeptUrls(const lt::bdecode_node &n, int &dropped)
{
    lt::entry::list_type kept;
    auto take = [&](const lt::bdecode_node &s) {
        if (s.type() != lt::bdecode_node::string_t) return;
        if (NamesHost(View(s.string_value())))
            ++dropped;
        else
            kept.emplace_back(std::string(s.string_value()));
    };
    if (n.type() == lt::bdecode_node::list_t)
        for (int i = 0; i < n.list_size(); ++i)
            take(n.list_at(i));
    else
        take(n);
    return kept;
}

} // namespace

bool NamesHost(std::string_view urlOrHost)
{
    return IsNamedHost(HostOf(urlOrHost));
}

std::vector<char> WithoutNamedHosts(const std::vector<char> &torrent, int &dropped)
{
    lt::error_code ec;
    lt::bdecode_node root =
        lt::bdecode(lt::span<const char>(torrent.data(), static_cast<long>(torrent.size())), ec);
    if (ec || root.type() != lt::bdecode_node::dict_t) return torrent; // the parser reports it
    std::vector<char> out;
    out.reserve(torrent.size());
    out.push_back('d');
    for (int i = 0; i < root.dict_size(); ++i) {
        auto [key, value] = root.dict_at_node(i);
        const std::string_view name = View(key.string_value());
        if (name == "announce") {
            if (value.type() == lt::bdecode_node::string_t && NamesHost(View(value.string_value()))) {
                ++dropped;
                continue;
            }
        } else if (name == "announce-list" && value.type() == lt::bdecode_node::list_t) {
            lt::entry::list_type tiers;
            for (int t = 0; t < value.list_size(); ++t) {
                lt::entry::list_type tier = KeptUrls(value.list_at(t), dropped);
                if (!tier.empty()) tiers.emplace_back(std::move(tier));
            }
            Append(out, key.data_section());
            AppendEntry(out, lt::entry(std::move(tiers)));
            continue;
        } else if (name == "url-list" || name == "httpseeds") {
            Append(out, key.data_section());
            AppendEntry(out, lt::entry(KeptUrls(value, dropped)));
            continue;
        } else if (name == "nodes" && value.type() == lt::bdecode_node::list_t) {
            lt::entry::list_type nodes;
            for (int n = 0; n < value.list_size(); ++n) {
                lt::bdecode_node node = value.list_at(n);
                if (node.type() != lt::bdecode_node::list_t || node.list_size() < 1 ||
                    IsNamedHost(View(node.list_string_value_at(0)))) {
                    ++dropped;
                    continue;
                }
                lt::entry e;
                e = node;
                nodes.emplace_back(std::move(e));
            }
            Append(out, key.data_section());
            AppendEntry(out, lt::entry(std::move(nodes)));
            continue;
        }
        Append(out, key.data_section());
        Append(out, value.data_section());
    }
    out.push_back('e');
    return out;
}

int DropNamedHosts(lt::add_torrent_params &atp)
{
    int dropped = 0;
    // Tiers run beside the trackers, index for index.
    std::vector<std::string> trackers;
    std::vector<int> tiers;
    for (std::size_t i = 0; i < atp.trackers.size(); ++i) {
        if (NamesHost(atp.trackers[i])) {
            ++dropped;
            continue;
        }
        trackers.push_back(atp.trackers[i]);
        if (i < atp.tracker_tiers.size()) tiers.push_back(atp.tracker_tiers[i]);
    }
    if (tiers.size() != trackers.size()) tiers.clear();
    atp.trackers = std::move(trackers);
    atp.tracker_tiers = std::move(tiers);
    auto dropUrls = [&](std::vector<std::string> &urls) {
        auto end =
            std::remove_if(urls.begin(), urls.end(), [](const std::string &u) { return NamesHost(u); });
        dropped += static_cast<int>(urls.end() - end);
        urls.erase(end, urls.end());
    };
    dropUrls(atp.url_seeds);
    dropUrls(atp.http_seeds);
    auto nodesEnd = std::remove_if(atp.dht_nodes.begin(), atp.dht_nodes.end(),
                                   [](const std::pair<std::string, int> &n) { return IsNamedHost(n.first); });
    dropped += static_cast<int>(atp.dht_nodes.end() - nodesEnd);
    atp.dht_nodes.erase(nodesEnd, atp.dht_nodes.end());
    return dropped;
}

} // namespace ltflat
