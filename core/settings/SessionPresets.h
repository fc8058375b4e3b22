#pragma once
// The session settings presets, one table for the first-run preset and the
// session panel's preset list: "libtorrent default" is the settings table's
// own defaults, "optimized" differs from it in the values listed in the .cpp.
#include "settings/SettingsObjectsUnit.h"

#include <QVariant>

enum TSessionPreset
{
    spLibtorrentDefault = 0,
    spOptimized = 1
};

// The value preset gives the session setting name; invalid for the settings
// presets leave alone (user_agent, peer_tos, ResetIndex) and for an unknown
// name or preset.
QVariant SessionPresetValue(const char *name, int preset);

// Sets every value preset covers (announce_ip becomes empty) and remembers
// the preset in ResetIndex, under the object's lock. An unknown preset
// changes nothing.
void ApplySessionPreset(TSessionSettingsObj &settings, int preset);
