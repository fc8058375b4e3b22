#pragma once
// The hints of the queuing controls (the auto-managed button and the active
// downloads, seeds, limit and slow-torrent editors), by control name.
#include <QList>
#include <QPair>
#include <QString>

// {control's object name, hint}, lines joined by line breaks.
const QList<QPair<QString, QString>> &SessionLimitHints();
