// The settings tables: each mirrors its object's properties row for row, and
// the session presets come from one table that never stops the engine's
// outgoing connections.
#include "settings/SessionPresets.h"
#include "settings/SettingsObjectsUnit.h"

#include <QMetaProperty>
#include <gtest/gtest.h>

TEST(SettingsTables, EachTableMirrorsItsObjectsPropertiesRowForRow)
{
    TSettingsObjects objects;
    // The free accessors return members of the current TSettingsObjects, so objects must exist
    // before they are called.
    const TPersistentSettingsObj *all[] = {
        &AddTorrentParamsObj(), &SessionParamsObj(), &SessionSettingsObj(), &ProxySettingsObj(),
        &DhtSettingsObj(),      &PeSettingsObj(),    &BrowserSettingsObj(), &SchedulerSettingsObj(),
        &RSSFeedsSettingsObj(), &SearchSettingsObj()};
    for (const TPersistentSettingsObj *obj : all) {
        const QMetaObject *meta = obj->metaObject();
        SCOPED_TRACE(meta->className());
        const TSettingsTable &table = obj->Settings();
        // Rows start after the base class's properties, so inherited properties such as Tag have
        // no row in any table.
        const int first = TPersistentSettingsObj::staticMetaObject.propertyCount();
        ASSERT_EQ(int(table.size()), meta->propertyCount() - first);
        for (size_t i = 0; i < table.size(); ++i) {
            const QMetaProperty prop = meta->property(first + int(i));
            EXPECT_STREQ(table[i].name, prop.name());
            EXPECT_EQ(table[i].type, prop.metaType()) << prop.name();
            // Reading through the table row and through Qt's property system must give the same
            // value, so a row wired to the wrong member fails here.
            EXPECT_EQ(table[i].read(*obj), prop.read(obj)) << prop.name();
        }
    }
}

TEST(SessionPresets, NoPresetStopsOutgoingConnections)
{
    for (int preset : {int(spLibtorrentDefault), int(spOptimized)}) {
        SCOPED_TRACE(preset);
        TSessionSettingsObj obj;
        // connection_speed is set to zero first, so a preset that leaves it alone fails the check
        // below.
        obj.connection_speed = 0;
        ApplySessionPreset(obj, preset);
        EXPECT_GT(obj.connection_speed, 0);
        // ResetIndex records which preset was applied last.
        EXPECT_EQ(obj.ResetIndex, preset);
    }
}

TEST(SessionPresets, TheDefaultPresetIsTheTablesDefaultsAndLeavesTheAgentAndTosAlone)
{
    TSessionSettingsObj obj;
    const TSessionSettingsObj defaults;
    obj.user_agent = "agent";
    obj.peer_tos = 32;
    obj.announce_ip = "10.0.0.1";
    obj.num_want = 1000;
    obj.share_ratio_limit = 5.5f;
    // The other preset is applied first, so the default preset must undo real changes rather than
    // find the defaults already in place.
    ApplySessionPreset(obj, spOptimized);
    ApplySessionPreset(obj, spLibtorrentDefault);
    // Every table field must be back at its constructed default, including announce_ip and
    // share_ratio_limit set above. Only user_agent and peer_tos are left out, because presets do
    // not touch them.
    for (const TSettingsField &f : TSessionSettingsObj::Table()) {
        if (QByteArray(f.name) == "user_agent" || QByteArray(f.name) == "peer_tos") continue;
        EXPECT_EQ(f.read(obj), f.read(defaults)) << f.name;
    }
    EXPECT_EQ(obj.user_agent, "agent");
    EXPECT_EQ(obj.peer_tos, 32);
}

TEST(SessionPresets, AnUnknownPresetChangesNothing)
{
    TSessionSettingsObj obj;
    obj.ResetIndex = 1;
    obj.num_want = 1000;
    // -1 and 2 fall outside the two known presets. Neither one changes a field, and neither has a
    // value for num_want.
    for (int preset : {-1, 2}) {
        ApplySessionPreset(obj, preset);
        EXPECT_EQ(obj.ResetIndex, 1);
        EXPECT_EQ(obj.num_want, 1000);
        EXPECT_FALSE(SessionPresetValue("num_want", preset).isValid());
    }
}
