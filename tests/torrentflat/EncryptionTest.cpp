// The encryption choices of the network panel as the engine applies them: the
// record holds the panel's list position (plaintext 0, rc4 1, both 2), and a
// real session must end up with the level the user picked. Built on the
// engine's objects, so a session's libtorrent settings can be read back and a
// seeder can be made to require RC4 whatever the translation does.
#include "EngineFixture.h"
#include "SessionRegistry.h"

#include <libtorrent/settings_pack.hpp>

#include <gtest/gtest.h>

#include <chrono>

using namespace enginetest;
namespace lt = libtorrent;
using sp = lt::settings_pack;

namespace {

TPeSettingsRec PanelChoice(int outPolicy, int inPolicy, int level, int preferRc4)
{
    TPeSettingsRec r{};
    r.out_enc_policy = outPolicy;
    r.in_enc_policy = inPolicy;
    r.allowed_enc_level = level;
    r.prefer_rc4 = preferRc4;
    return r;
}

lt::settings_pack LiveSettings(int32_t session)
{
    ltflat::SessionCall call(session);
    if (!call) return {};
    return call->Session().get_settings();
}

} // namespace

TEST(EngineEncryption, EveryPanelChoiceReachesTheSessionAsChosen)
{
    UseDataFolder(Root() + "/levels");
    const int32_t session = StartSession();
    ASSERT_NE(session, 0);
    struct Case
    {
        const char *what;
        TPeSettingsRec rec;
        int level;
        bool preferRc4;
        int outPolicy, inPolicy;
    };
    const Case cases[] = {
        {"plaintext", PanelChoice(1, 1, 0, 0), sp::pe_plaintext, false, sp::pe_enabled, sp::pe_enabled},
        {"rc4", PanelChoice(1, 1, 1, 0), sp::pe_rc4, false, sp::pe_enabled, sp::pe_enabled},
        {"both (the default)", PanelChoice(1, 1, 2, 0), sp::pe_both, false, sp::pe_enabled, sp::pe_enabled},
        {"both, prefer RC4", PanelChoice(1, 1, 2, 1), sp::pe_both, true, sp::pe_enabled, sp::pe_enabled},
        {"forced out, disabled in", PanelChoice(0, 2, 1, 0), sp::pe_rc4, false, sp::pe_forced,
         sp::pe_disabled},
        // Not a choice of the panel: the default, which refuses nobody.
        {"hand-edited 3", PanelChoice(1, 1, 3, 0), sp::pe_both, false, sp::pe_enabled, sp::pe_enabled},
        {"hand-edited -1", PanelChoice(1, 1, -1, 0), sp::pe_both, false, sp::pe_enabled, sp::pe_enabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetPeSettings(session, &c.rec), 1);
        const lt::settings_pack live = LiveSettings(session);
        EXPECT_EQ(live.get_int(sp::allowed_enc_level), c.level);
        EXPECT_EQ(live.get_bool(sp::prefer_rc4), c.preferRc4);
        EXPECT_EQ(live.get_int(sp::out_enc_policy), c.outPolicy);
        EXPECT_EQ(live.get_int(sp::in_enc_policy), c.inPolicy);
    }
    DeleteSession(session, 5, 1);
}

// A seeder that takes and makes RC4 connections only. With the default
// policies a downloader dials it in plain text first (libtorrent tries the
// encrypted handshake on a peer only once it is known to support one), so the
// seeder is made to dial back, as it does once it hears of the downloader at
// its next announce; with "forced" outbound the downloader dials encrypted.
// "rc4" and the default "both" must get the whole torrent either way.
TEST(EngineEncryption, RC4AndBothDownloadFromASeederThatRequiresRC4)
{
    LoopbackTracker tracker;
    const std::string content = MakeDir("seed/Content");
    WriteFile(content + "/data.bin", 512 * 1024, 7);
    const std::string torrent = Root() + "/rc4.torrent";
    ASSERT_TRUE(MakeTorrentFile(content, torrent, tracker.AnnounceUrl()));
    std::string hash;
    const int32_t seed = StartSeeding(Root() + "/seeddata", torrent, MakeDir("seed"), tracker, hash);
    ASSERT_NE(seed, 0) << "seed never seeded";
    {
        // Straight to libtorrent, so what the seeder requires does not hang on
        // the translation under test.
        ltflat::SessionCall call(seed);
        ASSERT_TRUE(call);
        lt::settings_pack rc4Only;
        rc4Only.set_int(sp::in_enc_policy, sp::pe_forced);
        rc4Only.set_int(sp::out_enc_policy, sp::pe_forced);
        rc4Only.set_int(sp::allowed_enc_level, sp::pe_rc4);
        call->Apply(rc4Only);
        ASSERT_EQ(call->Session().get_settings().get_int(sp::allowed_enc_level), sp::pe_rc4);
    }

    struct Case
    {
        const char *what;
        TPeSettingsRec choice;
    };
    const Case cases[] = {
        {"rc4", PanelChoice(1, 1, 1, 0)},
        {"rc4, forced outbound", PanelChoice(0, 1, 1, 0)},
        {"both", PanelChoice(1, 1, 2, 0)},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++n);
        UseDataFolder(Root() + "/leechdata-" + tag);
        const int32_t leech = StartSession();
        ASSERT_NE(leech, 0);
        ASSERT_EQ(SetPeSettings(leech, &c.choice), 1);
        const std::string save = MakeDir("leech-" + tag);
        ASSERT_EQ(AddFile(leech, torrent, save), hash);
        auto nextAnnounce = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitUntil(
            [&] {
                // The seeder hears of the downloader at its next announce.
                if (std::chrono::steady_clock::now() >= nextAnnounce) {
                    ReannounceTorrent(seed, hash.c_str());
                    nextAnnounce += std::chrono::seconds(2);
                }
                return Status(leech, hash).state == 5;
            },
            60000))
            << "nothing came from the RC4-only seeder; progress " << Status(leech, hash).progress;
        EXPECT_EQ(ReadFile(save + "/Content/data.bin"), ReadFile(content + "/data.bin"));
        DeleteSession(leech, 5, 1);
    }
    DeleteSession(seed, 5, 1);
}
