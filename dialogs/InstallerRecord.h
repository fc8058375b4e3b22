#pragma once
// The installer's record of an installation (the uninstall key of the local
// machine in the registry store), which the About box and the feedback form read.
#include "Registry.h"

#include <QString>

inline constexpr char InstallerKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                       "{0034E9B7-20C1-4700-815D-DEC1F1181142}_is1";

// A text value of the record, trimmed; empty when there is none.
inline QString InstallerValue(const QString &name)
{
    TRegistry reg(RegistryRoot::LocalMachine);
    if (!reg.OpenKeyReadOnly(QLatin1String(InstallerKey))) return {};
    return reg.ReadString(name).value_or(QString()).trimmed();
}
