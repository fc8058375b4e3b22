// Where a torrent's data lies, for callers whose status record has no room for it.
#include "ApiHelpers.h"

#include <cstring>

using namespace ltflat;

LTF_API int32_t GetTorrentSavePath(int32_t session, const char *hash, char *buffer, int32_t capacity)
{
    if (!buffer || capacity < 1) return 0;
    return WithTorrent("GetTorrentSavePath", session, hash, 0,
                       [&](FlatSession &s, lt::torrent_handle &h, const std::string &key) -> int32_t {
                           // libtorrent's own value changes only once a move has finished, so
                           // it names the folder the data is in, not the one it is going to.
                           // Kept from the add and the moves, so thousands of torrents need no
                           // round trip each.
                           std::string path = s.SavePath(key);
                           if (path.empty()) path = h.status(lt::torrent_handle::query_save_path).save_path;
                           // A cut path would name another folder: none at all is safer.
                           if (path.empty() || path.size() > static_cast<std::size_t>(capacity)) return 0;
                           std::memcpy(buffer, path.data(), path.size());
                           buffer[path.size()] = '\0';
                           return static_cast<int32_t>(path.size());
                       });
}
