// Torrent creation and magnet links: no session needed.
#include "EngineLog.h"
#include "FlatUtil.h"
#include "SessionRegistry.h"
#include "TorrentMaker.h"

#include <cstring>

using namespace ltflat;

extern "C" {

LTF_API int32_t CreateNewTorrent(TCreateTorrentCallback pieceCallback, TCreateTorrentCallback fileCallback,
                                 const char *sources, int32_t sourcesLen, const char *trackers,
                                 int32_t trackersLen, const char *urlSeeds, int32_t urlSeedsLen,
                                 const char *dhtNodes, int32_t dhtNodesLen, const char *comments,
                                 int32_t commentsLen, const char *torrentPath, int32_t torrentPathLen,
                                 const char *name, int32_t nameLen, int32_t pieceKB, int32_t isPrivate,
                                 const char *creator)
{
    return Guarded("CreateNewTorrent", 0, [&]() -> int32_t {
        MakeRequest req;
        req.sources = SplitLines(TextArg(sources, sourcesLen));
        req.trackers = SplitLines(TextArg(trackers, trackersLen));
        req.urlSeeds = SplitLines(TextArg(urlSeeds, urlSeedsLen));
        req.dhtNodes = SplitLines(TextArg(dhtNodes, dhtNodesLen));
        std::string comment = TextArg(comments, commentsLen);
        while (!comment.empty() && static_cast<unsigned char>(comment.back()) <= 0x20)
            comment.pop_back();
        req.comment = comment;
        req.torrentPath = TextArg(torrentPath, torrentPathLen);
        req.name = ReplaceControls(TextArg(name, nameLen));
        while (!req.name.empty() && req.name.back() == ' ')
            req.name.pop_back();
        if (req.name.find('/') != std::string::npos || req.name == "." || req.name == "..") req.name.clear();
        req.pieceKB = pieceKB;
        req.isPrivate = isPrivate != 0;
        req.creator = creator ? std::string(creator, ::strnlen(creator, 1024)) : std::string();
        req.pieceCallback = pieceCallback;
        req.fileCallback = fileCallback;
        return MakeTorrent(req) ? 1 : 0;
    });
}

LTF_API int32_t MakeMagnetLink(const char *torrentPath, int32_t torrentPathLen, char *buffer,
                               int32_t capacity)
{
    if (!buffer || capacity <= 0) return -1;
    return Guarded("MakeMagnetLink", -1, [&]() -> int32_t {
        std::string link =
            MagnetLinkFitting(TextArg(torrentPath, torrentPathLen), static_cast<std::size_t>(capacity));
        if (link.empty()) return -1;
        std::memcpy(buffer, link.data(), link.size());
        buffer[link.size()] = '\0';
        return static_cast<int32_t>(link.size());
    });
}

} // extern "C"
