#include "RibbonSchemes.h"

#include "ImageLists.h"

#include <QApplication>
#include <QPalette>
#include <QToolTip>
#include <array>

namespace {

const std::array<TColorScheme, ColorSchemeCount> &Schemes()
{
    static const std::array<TColorScheme, ColorSchemeCount> schemes = {{
        // Selections are dark enough for white text (or, on Black's orange, take black text).
        {"Blue", QColor(0xEA, 0xF1, 0xFB), QColor(0xFF, 0xFF, 0xFF), QColor(0x15, 0x42, 0x8B),
         QColor(0xDB, 0xE7, 0xF7), QColor(0x2F, 0x6B, 0xC0), QColor(Qt::white), QColor(0xBF, 0xDB, 0xFF),
         QColor(0x15, 0x42, 0x8B), QColor(0xA9, 0xC8, 0xEF)},
        {"Black", QColor(0x53, 0x53, 0x53), QColor(0x3A, 0x3A, 0x3A), QColor(0xF0, 0xF0, 0xF0),
         QColor(0x60, 0x60, 0x60), QColor(0xE8, 0x9A, 0x2E), QColor(Qt::black), QColor(0x30, 0x30, 0x30),
         QColor(0xFF, 0xFF, 0xFF), QColor(0x25, 0x25, 0x25)},
        {"Silver", QColor(0xEE, 0xEE, 0xF2), QColor(0xFF, 0xFF, 0xFF), QColor(0x2E, 0x2E, 0x3A),
         QColor(0xE3, 0xE4, 0xEA), QColor(0x56, 0x6C, 0x95), QColor(Qt::white), QColor(0xD4, 0xD6, 0xDF),
         QColor(0x2E, 0x2E, 0x3A), QColor(0xBF, 0xC2, 0xCC)},
    }};
    return schemes;
}

int g_applied = -1;

// Part text, part ground: what a disabled control writes, plainly fainter
// than the text in light and dark schemes alike.
QColor Faded(const QColor &text, const QColor &ground)
{
    constexpr double t = 0.45; // the text's share
    return QColor::fromRgbF(float(t * text.redF() + (1 - t) * ground.redF()),
                            float(t * text.greenF() + (1 - t) * ground.greenF()),
                            float(t * text.blueF() + (1 - t) * ground.blueF()));
}

QString StyleSheetFor(const TColorScheme &s)
{
    const QString band = s.RibbonBand.name(), text = s.RibbonText.name(), status = s.StatusBar.name();
    const QString line = s.RibbonBand.darker(130).name();
    return QStringLiteral(
               "TRibbonWidget, TRibbonWidget QTabBar, TRibbonWidget QStackedWidget"
               " { background: %1; color: %2; }\n"
               "TRibbonWidget QTabBar::tab { background: %1; color: %2; padding: 4px 14px; }\n"
               "TRibbonWidget QTabBar::tab:selected { background: %4; color: %2; }\n"
               "TRibbonGroup { border-right: 1px solid %5; }\n"
               "TRibbonGroup QLabel, TRibbonGroup QToolButton { color: %2; background: transparent; }\n"
               "TRibbonGroup QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 2px "
               "2px; }\n"
               "TRibbonGroup QToolButton:hover { border-color: %6; }\n"
               // A styled button draws its drop-down part only as the sheet says.
               "TRibbonGroup QToolButton[popupMode=\"1\"] { padding-right: 14px; }\n"
               "TRibbonGroup QToolButton::menu-button { border: 1px solid transparent; border-radius: 3px;"
               " background: transparent; width: 12px; }\n"
               "TRibbonGroup QToolButton::menu-button:hover { border-color: %6; }\n"
               "TRibbonGroup QToolButton:checked { background: %6; color: %7; }\n"
               // A command that cannot run now says so: its caption fades
               // (its picture fades through the style).
               "TRibbonGroup QLabel:disabled, TRibbonGroup QToolButton:disabled { color: %8; }\n"
               "TRibbonStatusBar, TRibbonStatusBar QLabel { background: %3; color: %2; }\n"
               // Qt draws its own balloons where the desktop's notification
               // area has no service for them, always pale yellow: their texts
               // stay dark in every scheme.
               "QBalloonTip QLabel { color: #000000; background: transparent; }\n")
        .arg(band, text, status, s.Window.name(), line, s.Highlight.name(), s.HighlightedText.name(),
             Faded(s.RibbonText, s.RibbonBand).name());
}

} // namespace

const TColorScheme &ColorSchemeAt(int index)
{
    if (index < 0 || index >= ColorSchemeCount) index = DefaultColorSchemeIndex;
    return Schemes()[size_t(index)];
}

int ColorSchemeIndexOf(const QString &name)
{
    for (int i = 0; i < ColorSchemeCount; ++i)
        if (name.compare(QLatin1String(Schemes()[size_t(i)].Name), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool ApplyColorScheme(const QString &name)
{
    const int index = ColorSchemeIndexOf(name);
    if (index < 0 || !qApp) return false;
    const TColorScheme &s = Schemes()[size_t(index)];
    QPalette p;
    p.setColor(QPalette::Window, s.Window);
    p.setColor(QPalette::WindowText, s.Text);
    p.setColor(QPalette::Base, s.Base);
    p.setColor(QPalette::AlternateBase, s.Window);
    p.setColor(QPalette::Text, s.Text);
    p.setColor(QPalette::Button, s.Button);
    p.setColor(QPalette::ButtonText, s.Text);
    p.setColor(QPalette::Highlight, s.Highlight);
    p.setColor(QPalette::HighlightedText, s.HighlightedText);
    p.setColor(QPalette::ToolTipBase, s.Base);
    p.setColor(QPalette::ToolTipText, s.Text);
    p.setColor(QPalette::PlaceholderText, s.Text.lighter(index == 1 ? 70 : 160));
    // Disabled controls fade towards their ground, and a disabled field takes
    // the window's ground instead of its own: an empty one (the proxy's
    // fields while no proxy is chosen) otherwise looks just like an enabled one.
    p.setColor(QPalette::Disabled, QPalette::Text, Faded(s.Text, s.Window));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Faded(s.Text, s.Button));
    p.setColor(QPalette::Disabled, QPalette::WindowText, Faded(s.Text, s.Window));
    p.setColor(QPalette::Disabled, QPalette::Base, s.Window);
    p.setColor(QPalette::Disabled, QPalette::Button, s.Window);
    // Links (the help guide's among them) read on the scheme's own grounds.
    p.setColor(QPalette::Link, index == 1 ? QColor(0xA8, 0xCC, 0xFF) : QColor(0x06, 0x45, 0xAD));
    p.setColor(QPalette::LinkVisited, index == 1 ? QColor(0xD6, 0xBF, 0xFF) : QColor(0x5B, 0x2C, 0x9E));
    // The dark scheme takes the icon theme's dark variant, so the pictures stay readable.
    ImageLists::SetDarkScheme(index == 1);
    QApplication::setPalette(p);
    // Tool tips keep a palette of their own, taken once from the first
    // scheme; they follow every change.
    QToolTip::setPalette(p);
    qApp->setStyleSheet(StyleSheetFor(s));
    g_applied = index;
    return true;
}

int AppliedColorSchemeIndex()
{
    return g_applied;
}
