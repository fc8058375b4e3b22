/*
 * Chooses the engine function table: a fake table installed through an atomic pointer takes the
 * place of the built-in one, which is filled only when the build links the library. The session
 * handle is one atomic per process, and clearing compares it first, so only the expected handle is
 * removed.
 */
#include "EngineApi.h"

namespace {
const TLibTorrentFlatApi &RealApi()
{
#ifdef BW_LINK_LIBTORRENTFLAT
    static const TLibTorrentFlatApi api = LTF_REAL_API_TABLE;
#else
    static const TLibTorrentFlatApi api{};
#endif
    return api;
}

std::atomic<const TLibTorrentFlatApi *> g_fakeApi{nullptr};
std::atomic<int32_t> g_session{0};
} // namespace

const TLibTorrentFlatApi &EngineApi()
{
    const TLibTorrentFlatApi *fake = g_fakeApi.load(std::memory_order_acquire);
    return fake ? *fake : RealApi();
}

void SetEngineApi(const TLibTorrentFlatApi *api)
{
    g_fakeApi.store(api, std::memory_order_release);
}

bool RealEngineLinked()
{
#ifdef BW_LINK_LIBTORRENTFLAT
    return true;
#else
    return false;
#endif
}

int32_t EngineSession()
{
    return g_session.load();
}

void SetEngineSession(int32_t handle)
{
    g_session.store(handle);
}

void ClearEngineSession(int32_t handle)
{
    g_session.compare_exchange_strong(handle, 0);
}
