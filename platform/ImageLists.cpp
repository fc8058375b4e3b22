/*
 * Maps the program's command and part names, and its numbered images, to freedesktop theme icon
 * names, and hands out the matching QIcons. InstallIconTheme runs once. It widens the theme search
 * paths, picks breeze when no real theme is set, and wraps the application style in
 * ButtonPictureStyle. That style routes dialog-button pictures back through CommandIcon, so
 * standard dialog buttons and the program's own buttons share icons. Country flags are loaded from
 * a folder of PNG files and cached by folder and code.
 */
#include "ImageLists.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Which picture each command and named part shows: freedesktop icon names,
// found in any well-kept theme (Breeze has all of them).
const QHash<QString, QString> &CommandTable()
{
    // Looked up by object name. Several names share one picture, and a name that is not listed
    // gives an empty string, which FromTheme turns into a null icon.
    static const QHash<QString, QString> table = {
        // File, torrent and queue commands (ribbon, menus, quick access toolbar).
        {"dxBarLargeButtonAddTorrent", "document-open"},
        {"dxBarLargeButtonAddFromUrl", "insert-link"},
        {"dxBarLargeButtonCreateTorrent", "document-new"},
        {"dxBarLargeButtonPauseTorrent", "media-playback-pause"},
        {"dxBarLargeButtonResumeTorrent", "media-playback-start"},
        {"dxBarLargeButtonDeleteTorrent", "edit-delete"},
        {"dxBarLargeButtonAutoManaged", "system-run"},
        {"dxBarLargeButtonUpQueue", "go-up"},
        {"dxBarLargeButtonDownQueue", "go-down"},
        {"Pause1", "media-playback-pause"},
        {"Resume1", "media-playback-start"},
        {"Delete1", "edit-delete"},
        {"UpQueue1", "go-up"},
        {"DownQueue1", "go-down"},
        {"MoveTopQueue1", "go-top"},
        {"MoveBottomQueue1", "go-bottom"},
        {"OpenFolder1", "folder-open"},
        {"PlayMedia1", "media-playback-start"},
        {"Reannounce1", "view-refresh"},
        {"Recheck1", "checkmark"},
        {"ScrapeTracker1", "view-refresh"},
        {"MoveStorage1", "folder-open"},
        {"RenameFile1", "edit-rename"},
        {"SelectAllTorrents1", "edit-select-all"},
        {"ClearError1", "edit-clear"},
        // Session and speeds.
        {"dxBarLargeButtonPauseResumeSession", "media-playback-pause"},
        {"PauseSession1", "media-playback-pause"},
        {"ResumeSession1", "media-playback-start"},
        {"dxBarLargeButtonDownRateLimit", "arrow-down-double"},
        {"dxBarLargeButtonUpRateLimit", "arrow-up-double"},
        {"dxBarProgressItemDownSpeed", "arrow-down"},
        {"dxBarProgressItemUpSpeed", "arrow-up"},
        {"dxBarLargeButtonBandwidthScheduler", "view-calendar"},
        {"BandwidthScheduler1", "view-calendar"},
        // Detail pages.
        {"dxBarLargeButtonTorrentInfo", "dialog-information"},
        {"dxBarLargeButtonTorrentFiles", "document-multiple"},
        {"dxBarLargeButtonTorrentSpeed", "office-chart-line"},
        {"dxBarLargeButtonPeers", "network-workgroup"},
        {"dxBarButtonAllPeers", "network-workgroup"},
        {"dxBarButtonConnectedPeers", "network-connect"},
        {"dxBarLargeButtonSessionChart", "office-chart-area"},
        {"dxBarLargeButtonSessionTable", "view-list-details"},
        {"dxBarLargeButtonSessionLog", "text-x-generic"},
        {"dxBarLargeButtonDiagram", "office-chart-bar"},
        {"dxBarButtonAreaDiagram", "office-chart-area"},
        {"dxBarButtonBarDiagram", "office-chart-bar"},
        {"dxBarButtonColumnDiagram", "office-chart-bar-stacked"},
        {"dxBarButtonLineDiagram", "office-chart-line"},
        {"dxBarButtonPieDiagram", "office-chart-pie"},
        {"cxTabSheet13", "security-high"},
        {"cxTabSheet0", "view-list-details"},
        {"cxTabSheet1", "dialog-information"},
        {"cxTabSheet2", "document-multiple"},
        {"cxTabSheet3", "office-chart-line"},
        {"cxTabSheet4", "network-workgroup"},
        {"cxTabSheet5", "text-x-generic"},
        {"cxTabSheet6", "office-chart-area"},
        {"cxTabSheet9", "view-list-tree"},
        // Settings tab and application menu.
        {"dxBarLargeButtonOptions", "configure"},
        {"dxBarLargeButtonOptionsMenu", "configure"},
        {"dxBarLargeButtonBlueScheme", "color-management"},
        {"dxBarLargeButtonBlackScheme", "color-management"},
        {"dxBarLargeButtonSilverScheme", "color-management"},
        {"dxBarLargeButtonRibbonForm", "window"},
        {"dxBarLargeButtonAppButton", "application-menu"},
        {"dxBarLargeButtonQATVisible", "visibility"},
        {"dxBarLargeButtonQATAbove", "go-top"},
        {"dxBarLargeButtonQATBelow", "go-bottom"},
        {"actExit", "application-exit"},
        {"popExit", "application-exit"},
        {"popOpenHide", "window-restore"},
        // Help tab.
        {"dxBarLargeButtonHelpContents", "help-contents"},
        {"dxBarLargeButtonHelpHomepage", "go-home"},
        {"dxBarLargeButtonHelpAbout", "help-about"},
        {"dxBarLargeButtonSubmit", "mail-send"},
        {"dxBarLargeButtonWizard", "tools-wizard"},
        {"dxBarLargeButtonCheckNow", "system-software-update"},
        {"actCheckUpdatesAtStartup", "view-refresh"},
        {"dxBarListItemLanguage", "preferences-desktop-locale"},
        // Internet tab: browser and feeds.
        {"dxBarLargeButtonBack", "go-previous"},
        {"dxBarLargeButtonForward", "go-next"},
        {"dxBarLargeButtonStop", "process-stop"},
        {"dxBarLargeButtonRefresh", "view-refresh"},
        {"dxBarLargeButtonHome", "go-home"},
        {"dxBarLargeButtonFullScreen", "view-fullscreen"},
        {"dxBarLargeButtonEngines", "edit-find"},
        {"dxBarButtonSearch", "edit-find"},
        {"NewTab1", "tab-new"},
        {"CloseTab1", "tab-close"},
        {"dxBarLargeButtonAddFeed", "application-rss+xml"},
        {"AddFeed1", "application-rss+xml"},
        {"dxBarLargeButtonFeedEdit", "document-edit"},
        {"EditFeed1", "document-edit"},
        {"dxBarLargeButtonFeedDelete", "edit-delete"},
        {"DeleteFeed1", "edit-delete"},
        {"dxBarLargeButtonFeedNext", "go-next"},
        {"NextFeed1", "go-next"},
        // Dialog buttons by kind, and the tray menu's rate submenus.
        {"bkOK", "dialog-ok"},
        {"bkCancel", "dialog-cancel"},
        {"bkClose", "window-close"},
        {"bkYes", "dialog-ok"},
        {"bkNo", "dialog-cancel"},
        {"bkAbort", "process-stop"},
        {"bkRetry", "view-refresh"},
        {"bkIgnore", "dialog-cancel"},
        {"bkSave", "document-save"},
        {"bkOpen", "document-open"},
        {"bkHelp", "help-contents"},
        {"bkApply", "dialog-ok-apply"},
        {"bkReset", "document-revert"},
        {"bkDiscard", "edit-delete"},
        {"bkBrowse", "folder-open"},
        {"bkSend", "mail-send"},
        {"bkCreate", "document-new"},
        {"bkDelete", "edit-delete"},
        {"bkStop", "media-playback-stop"},
        {"popTrayDownRate", "arrow-down-double"},
        {"popTrayUpRate", "arrow-up-double"},
        // Navigation-bar groups.
        {"dxNavigationBarGroup0", "security-high"},
        {"dxNavigationBarGroup1", "network-connect"},
        {"dxNavigationBarGroup2", "application-x-bittorrent"},
        {"dxNavigationBarGroup3", "download"},
        {"dxNavigationBarGroup4", "application-rss+xml"},
        {"dxNavigationBarGroup5", "multimedia-player"},
    };
    return table;
}

// The numbered images the views and state changes name.
const QHash<int, QString> &ImageTable()
{
    // Only these numbers have a picture; any other gives an empty name and so a null icon.
    static const QHash<int, QString> table = {
        {0, "text-x-generic"},             // a file of a torrent
        {9, "view-sort-ascending"},        // sequential download
        {24, "application-rss+xml"},       // feeds
        {66, "checkmark"},                 // the download limit chosen
        {67, "checkmark"},                 // the upload limit chosen
        {70, "view-grid"},                 // sparse download
        {89, "media-playback-start"},      // resume the session
        {90, "media-playback-pause"},      // pause the session
        {94, "application-x-bittorrent"},  // a torrent's link
        {141, "system-run"},               // auto managed
        {142, "configure"},                // not auto managed: set by hand
        {143, "network-connect"},          // connected peers
        {144, "network-workgroup"},        // all peers
        {157, "multimedia-player"},        // devices
        {176, "checkmark"},                // completed
        {177, "application-x-bittorrent"}, // all torrents, a listed torrent
        {182, "go-up-skip"},               // active
        {183, "network-disconnect"},       // inactive
        {194, "download"},                 // downloading
        {195, "media-playback-pause"},     // session paused
        {196, "media-playback-start"},     // session running
        {203, "media-playback-start"},     // session at start
        {225, "view-calendar"},            // scheduler
        {227, "security-high"},            // anti-virus
    };
    return table;
}

const QString BreezeTheme = QStringLiteral("breeze");
const QString BreezeDarkTheme = QStringLiteral("breeze-dark");
// Set only when InstallIconTheme picked breeze itself. SetDarkScheme switches themes only then, so
// a theme the desktop chose is left alone.
bool g_chosenByUs = false;
// Changed by SetCountryFlagFolder. It also begins each flag cache key, so flags read from one
// folder never answer for another.
QString g_flagFolder = QStringLiteral("/usr/share/iso-flags-png-320x240");

QIcon FromTheme(const QString &name)
{
    // An empty name gives a null icon directly, without asking the theme.
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

// Button boxes and message boxes show the same pictures as the program's own
// dialog buttons, whatever the style would do. Check boxes (in lists too) get
// an edge that stands out from their ground, radio buttons a ring: the style
// draws them from the window colour, which on the dark scheme is nearly the
// fill's own colour.
class ButtonPictureStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // The style's own indicator is drawn first. The edge is then drawn over it, but only for
        // check boxes and radio buttons.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) || !option || !painter)
            return;
        const QColor text = option->palette.color(QPalette::Text);
        // With white text on a black ground, the edge below comes out at 0.7 in each channel, a
        // light grey.
        const QColor base = option->palette.color(QPalette::Base);
        // Seven parts text to three parts ground: clearly a box, softer than the text.
        const QColor edge = QColor::fromRgbF(0.7f * text.redF() + 0.3f * base.redF(),
                                             0.7f * text.greenF() + 0.3f * base.greenF(),
                                             0.7f * text.blueF() + 0.3f * base.blueF());
        // Saved and restored so the pen, brush and antialiasing set here do not leak into later
        // drawing.
        painter->save();
        painter->setBrush(Qt::NoBrush);
        if (element == PE_IndicatorCheckBox) {
            // Antialiasing is off to keep the one-pixel square crisp. The rectangle shrinks by one
            // because an outline of width w covers w + 1 pixels.
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setPen(edge);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        } else {
            // Over the style's own ring, which sits one pixel inside the square.
            const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
            // For a 16×16 indicator, r is 14×14 at (1,1). The square of that side centred on r
            // also lands at (1,1), and the half-pixel insets leave a circle running from 1.5 to
            // 14.5.
            const qreal side = qMin(r.width(), r.height());
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(QPen(edge, 1.2));
            painter->drawEllipse(QRectF(0, 0, side, side)
                                     .translated(r.center() - QPointF(side, side) / 2)
                                     .adjusted(0.5, 0.5, -0.5, -0.5));
        }
        painter->restore();
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Dialog buttons always carry pictures, whatever the base style prefers.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
        // An etched (doubled) disabled text reads as blurred on every scheme.
        if (hint == SH_EtchDisabledText) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // A disabled picture is the picture in grey at a third of its strength:
    // the style's own recolours it towards the window's ground, which leaves
    // the light pictures of the dark scheme as bright as enabled ones.
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap,
                                const QStyleOption *option) const override
    {
        // Only disabled pixmaps are redrawn; other modes, and empty pixmaps, keep the base style's
        // handling.
        if (mode != QIcon::Disabled || pixmap.isNull())
            return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
        // Converted so each scan line can be read as 32-bit ARGB values.
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grey = qGray(line[x]);
                // Alpha is scaled to 35 %: an opaque pixel's 255 becomes 8925 / 100 = 89.
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 35 / 100);
            }
        }
        QPixmap out = QPixmap::fromImage(image);
        // The input's device pixel ratio is carried over so the grey picture keeps its logical
        // size on high-DPI screens.
        out.setDevicePixelRatio(pixmap.devicePixelRatio());
        return out;
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        // Dialog pixmaps map to the program's button kinds. Reset and restore defaults both use
        // "bkReset", and any other pixmap keeps the base style's icon.
        const char *kind = nullptr;
        switch (which) {
        case SP_DialogOkButton:
            kind = "bkOK";
            break;
        case SP_DialogCancelButton:
            kind = "bkCancel";
            break;
        case SP_DialogCloseButton:
            kind = "bkClose";
            break;
        case SP_DialogYesButton:
            kind = "bkYes";
            break;
        case SP_DialogNoButton:
            kind = "bkNo";
            break;
        case SP_DialogAbortButton:
            kind = "bkAbort";
            break;
        case SP_DialogRetryButton:
            kind = "bkRetry";
            break;
        case SP_DialogIgnoreButton:
            kind = "bkIgnore";
            break;
        case SP_DialogSaveButton:
            kind = "bkSave";
            break;
        case SP_DialogOpenButton:
            kind = "bkOpen";
            break;
        case SP_DialogHelpButton:
            kind = "bkHelp";
            break;
        case SP_DialogApplyButton:
            kind = "bkApply";
            break;
        case SP_DialogResetButton:
        case SP_RestoreDefaultsButton:
            kind = "bkReset";
            break;
        case SP_DialogDiscardButton:
            kind = "bkDiscard";
            break;
        default:
            break;
        }
        if (kind) {
            const QIcon icon = ImageLists::CommandIcon(QLatin1String(kind));
            // A kind the theme cannot draw also falls back to the base style.
            if (!icon.isNull()) return icon;
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

namespace ImageLists {

void InstallIconTheme()
{
    // Later calls return at once, so search paths, theme and style are set only once per process.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Test runs and sandboxes may narrow XDG_DATA_DIRS; the system's themes stay reachable.
    QStringList paths = QIcon::themeSearchPaths();
    // Each system folder is added only when it exists and is not listed yet, so the list gains no
    // duplicates.
    for (const QString &system :
         {QStringLiteral("/usr/share/icons"), QStringLiteral("/usr/local/share/icons")})
        if (!paths.contains(system) && QFileInfo(system).isDir()) paths << system;
    QIcon::setThemeSearchPaths(paths);
    // Icons missing from the current theme are looked for in breeze.
    QIcon::setFallbackThemeName(BreezeTheme);
    const QString named = QIcon::themeName();
    // No theme, or only hicolor, means none was chosen. Breeze is set, and g_chosenByUs records
    // that SetDarkScheme may change it.
    if (named.isEmpty() || named == QLatin1String("hicolor")) {
        g_chosenByUs = true;
        QIcon::setThemeName(BreezeTheme);
    }
    // Only a widget application has a style; under QCoreApplication or QGuiApplication this step
    // is skipped. The new style wraps one created from the current style's name, and
    // QApplication::setStyle takes ownership of it.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setStyle(new ButtonPictureStyle(QStyleFactory::create(QApplication::style()->name())));
}

void SetDarkScheme(bool dark)
{
    // A theme the desktop chose is never replaced.
    if (!g_chosenByUs) return;
    const QString wanted = dark ? BreezeDarkTheme : BreezeTheme;
    // Set only when the name actually changes.
    if (QIcon::themeName() != wanted) QIcon::setThemeName(wanted);
}

QString ThemeName()
{
    return QIcon::themeName();
}

QString CommandIconName(const QString &name)
{
    // Empty when the name is not in the table.
    return CommandTable().value(name);
}

QString ImageIconName(int index)
{
    return ImageTable().value(index);
}

QIcon CommandIcon(const QString &name)
{
    return FromTheme(CommandIconName(name));
}

QIcon ImageIcon(int index)
{
    return FromTheme(ImageIconName(index));
}

void ApplyCommandIcons(QObject *root)
{
    if (!root) return;
    // Every QAction below root, plus root itself when it is an action.
    QList<QAction *> actions = root->findChildren<QAction *>();
    if (auto *self = qobject_cast<QAction *>(root)) actions.prepend(self);
    for (QAction *a : actions) {
        // A picture a state change set (an image number) stays.
        if (!a->icon().isNull()) continue;
        const QString icon = CommandIconName(a->objectName());
        // Names without an entry leave the action's icon empty.
        if (!icon.isEmpty()) a->setIcon(QIcon::fromTheme(icon));
    }
}

void SetButtonPicture(QAbstractButton *button, const QString &kind)
{
    // A null button is ignored. An unknown kind sets a null icon, which clears the button's
    // picture.
    if (button) button->setIcon(CommandIcon(kind));
}

QIcon CountryFlag(const QString &code)
{
    // Never cleared: it holds one icon per folder and code for the life of the process, misses
    // included.
    static QHash<QString, QIcon> cache;
    const QString key = code.trimmed().toLower();
    // " DE " becomes "de". Anything that is not then exactly two letters gets a null icon without
    // touching the disk.
    if (key.size() != 2 || !key.at(0).isLetter() || !key.at(1).isLetter()) return {};
    const QString cacheKey = g_flagFolder + '/' + key;
    auto it = cache.constFind(cacheKey);
    if (it != cache.constEnd()) return it.value();
    QIcon icon;
    QPixmap flag;
    // A missing or unreadable file leaves the icon null. That null is cached, so the file is not
    // tried again for this folder.
    if (flag.load(QDir(g_flagFolder).filePath(key + QStringLiteral(".png"))) && !flag.isNull())
        icon = QIcon(flag.scaled(QSize(22, 16), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    cache.insert(cacheKey, icon);
    return icon;
}

void SetCountryFlagFolder(const QString &folder)
{
    // No cache flush is needed, because the folder is part of each cache key.
    g_flagFolder = folder;
}

} // namespace ImageLists
