// Entry-point plumbing: resolve the session id and the info-hash, run the body, turn
// every failure into the function's failure value.
#pragma once

#include "FlatUtil.h"
#include "SessionRegistry.h"

namespace ltflat {

template <typename Fn> int32_t WithSession(const char *what, int32_t session, int32_t failure, Fn &&fn)
{
    SessionCall call(session);
    if (!call) return failure;
    return Guarded(what, failure, [&] { return fn(*call); });
}

template <typename Fn>
int32_t WithTorrent(const char *what, int32_t session, const char *hash, int32_t failure, Fn &&fn)
{
    std::optional<std::string> key = HashArg(hash);
    if (!key) return failure;
    SessionCall call(session);
    if (!call) return failure;
    return Guarded(what, failure, [&]() -> int32_t {
        std::optional<lt::torrent_handle> h = call->Find(*key);
        if (!h) return failure;
        return fn(*call, *h, *key);
    });
}

} // namespace ltflat
