#pragma once
// The three colour schemes of the frame ("Blue", "Black", "Silver"), applied
// to the whole application as a palette plus a style sheet for the ribbon,
// its groups and the status bar.
#include <QColor>
#include <QString>

struct TColorScheme
{
    const char *Name;
    QColor Window;     // window and dialog background
    QColor Base;       // edits and lists
    QColor Text;       // text on Window and Base
    QColor Button;     // buttons
    QColor Highlight;  // selection
    QColor HighlightedText; // text on Highlight
    QColor RibbonBand; // the band of groups and the tab row
    QColor RibbonText; // captions on the band
    QColor StatusBar;  // the status bar, also the navigation panel's background
};

constexpr int ColorSchemeCount = 3;
constexpr int DefaultColorSchemeIndex = 1; // Black

// By index: 0 blue, 1 black, 2 silver; anything else reads Black.
const TColorScheme &ColorSchemeAt(int index);
// The index of "Blue", "Black" or "Silver" (letter case ignored); -1 otherwise.
int ColorSchemeIndexOf(const QString &name);

// Applies the named scheme to the application; false (and nothing changed)
// for an unknown name.
bool ApplyColorScheme(const QString &name);
// The scheme applied last; -1 before the first.
int AppliedColorSchemeIndex();
