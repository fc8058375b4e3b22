#include "settings/SessionPresets.h"

#include <cstring>

namespace {
struct TPresetValue
{
    const char *name;
    QVariant value;
};

// Where the optimized preset leaves the defaults. connection_speed is the
// engine's own default, 30 connection attempts a second: the old preset's 0
// meant "as fast as the engine likes" to the old engine, but means no outgoing
// connections at all to this one.
const TPresetValue OptimizedValues[] = {
    {"tracker_completion_timeout", 30},
    {"tracker_receive_timeout", 20},
    {"tracker_maximum_response_length", 2097152},
    {"piece_timeout", 10},
    {"request_timeout", 30},
    {"max_out_request_queue", 300},
    {"urlseed_timeout", 10},
    {"urlseed_wait_retry", 20},
    {"connection_speed", 30},
    {"inactivity_timeout", 300},
    {"num_want", 300},
    {"initial_picker_threshold", 8},
    {"max_outstanding_disk_bytes_per_connection", 1048576},
    {"handshake_timeout", 5},
    {"cache_size", 1024},
    {"max_peerlist_size", 10000},
    {"min_announce_interval", 60},
    {"prioritize_partial_pieces", 1},
};

// The settings that keep their value whatever the preset.
bool LeftAlone(const char *name)
{
    for (const char *kept : {"ResetIndex", "user_agent", "peer_tos"})
        if (std::strcmp(name, kept) == 0) return true;
    return false;
}
} // namespace

QVariant SessionPresetValue(const char *name, int preset)
{
    if (preset != spLibtorrentDefault && preset != spOptimized) return {};
    if (LeftAlone(name)) return {};
    const TSettingsField *field = FindSetting(TSessionSettingsObj::Table(), name);
    if (!field) return {};
    if (preset == spOptimized)
        for (const TPresetValue &v : OptimizedValues)
            if (std::strcmp(v.name, name) == 0) return v.value;
    return field->defaultValue;
}

void ApplySessionPreset(TSessionSettingsObj &settings, int preset)
{
    if (preset != spLibtorrentDefault && preset != spOptimized) return;
    settings.Lock();
    for (const TSettingsField &f : settings.Settings()) {
        const QVariant value = SessionPresetValue(f.name, preset);
        if (value.isValid()) f.write(settings, value);
    }
    settings.ResetIndex = preset;
    settings.Unlock();
}
