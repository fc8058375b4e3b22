#include "WindowFolders.h"

#include "GlobalUnit.h"
#include "SpecialFolders.h"
#include "settings/SettingsObjectsUnit.h"

QString TorrentsFolder()
{
    return UserDataFolder(true) + QStringLiteral("torrents/");
}

QString DefaultSaveFolder()
{
    QString folder;
    if (TSettingsObjects::Current()) {
        TAddTorrentParamsObj &params = AddTorrentParamsObj();
        params.Lock();
        folder = params.save_path;
        params.Unlock();
    }
    if (folder.isEmpty()) folder = SpecialFolder(CSIDL_PERSONAL);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}
