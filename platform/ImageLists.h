#pragma once
// The program's pictures. Commands and the numbered images of the views take
// their pictures from the desktop's icon theme by freedesktop icon names,
// with Breeze named when the desktop names no theme; which command shows
// which picture is one table (ImageLists.cpp). Country flags come from the
// system's flag pictures.
#include <QIcon>
#include <QString>

class QAbstractButton;
class QObject;

namespace ImageLists {

// Early at start, once the application object exists: Breeze becomes the
// theme when the desktop names none, and the fallback theme in any case; the
// style's dialog button boxes and message boxes show the table's button
// pictures.
void InstallIconTheme();
// A dark colour scheme shows the theme's dark variant (light strokes), so the
// pictures keep their meaning; only when the program chose the theme itself.
void SetDarkScheme(bool dark);
QString ThemeName();

// The icon name of a command (by its action's object name) or of another
// named part (a detail page, a navigation-bar group); empty for none.
QString CommandIconName(const QString &name);
// The icon name of a numbered image of the views; empty for none.
QString ImageIconName(int index);
// The pictures themselves; null when the table names none.
QIcon CommandIcon(const QString &name);
QIcon ImageIcon(int index);
// Every action under root whose name has a picture gets it.
void ApplyCommandIcons(QObject *root);
// A dialog button's picture by its kind: "bkOK", "bkCancel", "bkClose",
// "bkYes", "bkNo", "bkAbort", "bkRetry", "bkIgnore", "bkBrowse", "bkReset"
// (restore defaults), "bkSend", "bkCreate", "bkDelete", "bkStop".
void SetButtonPicture(QAbstractButton *button, const QString &kind);

// The flag picture of a two-letter country code (letter case ignored), scaled
// to a small size; null when the system has no picture for it.
QIcon CountryFlag(const QString &code);
// Where the flag pictures are looked for (tests point it elsewhere).
void SetCountryFlagFolder(const QString &folder);

} // namespace ImageLists
