#pragma once
// The real program on a real X display, as a user meets it: a private Xvfb
// (1280x800x24) with or without a window manager (openbox), the program built
// in this tree with its stored defaults and this test's fresh HOME/XDG
// folders, the real pointer and keyboard (XTest), the stacking and frames the
// window manager reports, and the screen's pixels.
//
//   bwdesktop::TDesktop desk;                     // nothing runs yet
//   ASSERT_TRUE(desk.Start());                    // Xvfb + openbox (Start(false): no window manager)
//   ASSERT_TRUE(desk.StartProgram());             // build/bin/brambleworth on that display
//   auto w = desk.WaitForWindow(bwdesktop::Titled("Brambleworth"), 60000);
//   auto yes = desk.WaitForWidget(bwdesktop::ButtonText("&Yes"), 30000);
//   desk.Click(yes->rect.center());
//   desk.SaveScreenshot("first-start");           // PNG among the test's artifacts
//
// Every wait takes a generous time-out and returns as soon as its condition
// holds: the tests run beside others on a loaded machine.
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bwdesktop {

// A top-level window as the X server and the window manager see it.
struct TWindow
{
    unsigned long id = 0;    // the client window (the program's own)
    unsigned long frame = 0; // the window manager's frame around it, or id without one
    QString title;           // _NET_WM_NAME, else WM_NAME
    QString wmClass;         // WM_CLASS's class part
    qint64 pid = 0;          // _NET_WM_PID
    unsigned long transientFor = 0;
    QRect client;            // the client area in root coordinates
    QRect outer;             // with the frame (_NET_FRAME_EXTENTS), root coordinates
    bool overrideRedirect = false;
    QStringList states;      // _NET_WM_STATE atoms' names, e.g. "_NET_WM_STATE_ABOVE"
    QStringList types;       // _NET_WM_WINDOW_TYPE atoms' names
};

// A widget of the program, from the map it writes while
// BRAMBLEWORTH_TEST_WIDGET_MAP names a file (StartProgram sets it).
struct TWidget
{
    QString className;  // e.g. "QPushButton"
    QString objectName;
    QString text;       // a button's or label's text, a window's title
    QString window;     // the objectName of its top-level window
    QString windowTitle;
    bool topLevel = false; // the window itself (its widgets follow it)
    unsigned long windowId = 0;
    QRect rect;         // root coordinates
    QJsonObject extra;  // class-specific facts (a header's "sections", a splitter's "sizes", ...)
                        // (a view's "selectedRows" and "rowRects", an open menu's "actions",
                        // a tool tip window's "label" text and "bold")
};

using TWindowTest = std::function<bool(const TWindow &)>;
using TWidgetTest = std::function<bool(const TWidget &)>;
TWindowTest Titled(const QString &title);           // exact title
TWindowTest TitleContains(const QString &part);
TWidgetTest ButtonText(const QString &text);        // a QAbstractButton; '&' in text is ignored
TWidgetTest Named(const QString &objectName, const QString &window = {}); // window: top-level objectName

class TDesktop
{
public:
    TDesktop();
    ~TDesktop(); // ends the program, the window manager and the X server
    TDesktop(const TDesktop &) = delete;
    TDesktop &operator=(const TDesktop &) = delete;

    // The X server on a display number of its own, and openbox when asked;
    // false (with Error()) when either cannot be started.
    bool Start(bool windowManager = true);
    // The screen's size for the next Start (1280 x 800 unless set).
    void SetScreenSize(QSize size) { m_screenSize = size; }
    // Takes the notification area's selection on the screen, as a tray of a
    // desktop panel does, so the program finds a tray (nothing docks there).
    bool OwnSystemTray();
    QString Display() const { return m_display; } // ":N"
    bool HasWindowManager() const { return m_wm != nullptr; }
    QString Error() const { return m_error; }

    // build/bin/brambleworth (or $BW_BIN_DIR/brambleworth) with args, on this
    // display ("xcb"), loopback-only, the browser's sandbox off as root;
    // extra variables are added last (an empty value removes one).
    bool StartProgram(const QStringList &args = {}, const QList<QPair<QString, QString>> &extra = {});
    QProcess &Program() { return *m_program; }
    // The program started again as a second start with args (it hands them
    // over to the running one and ends); false unless it ended in time.
    bool StartAgain(const QStringList &args = {}, int timeoutMs = 60000);
    // SIGTERM (the program's orderly exit) and a wait; false if it had to be killed.
    bool StopProgram(int timeoutMs = 60000);
    // What the program printed on stdout and stderr so far.
    QByteArray Output();

    // Top-level windows, bottom to top. Stacking(): the window manager's
    // _NET_CLIENT_LIST_STACKING (empty without one). ScreenStacking(): every
    // viewable window on the screen as X stacks it (frames resolved to their
    // clients; override-redirect windows such as menus and tooltips included).
    std::vector<TWindow> Stacking();
    std::vector<TWindow> ScreenStacking();
    std::optional<TWindow> WaitForWindow(const TWindowTest &test, int timeoutMs = 60000);
    // The windows above w on the screen whose area meets w's (frame included).
    std::vector<TWindow> Covering(const TWindow &w);
    // The window manager's (or X's) focus: the client window that has the input focus.
    unsigned long ActiveWindow();

    // The program's widget map, read fresh; empty before it is first written.
    // With current, empty unless the map was written after the pointer last
    // moved (the program saw the move): what a drag or click changed is in it.
    std::vector<TWidget> Widgets(bool current = false);
    // Waits for a widget in a current map (see Widgets).
    std::optional<TWidget> WaitForWidget(const TWidgetTest &test, int timeoutMs = 60000);
    // Waits until the program's top-level window whose title starts with
    // title is where the
    // X server has it (placed by the window manager, its native window made
    // for good): widget places read before that may be off.
    std::optional<TWidget> WaitForSettledWindow(const QString &title, int timeoutMs = 60000);
    // Waits until no widget passes the test (a dialog closed).
    bool WaitForNoWidget(const TWidgetTest &test, int timeoutMs = 60000);

    // The real pointer and keyboard, through XTest. Buttons: 1 left, 2 middle, 3 right.
    void MoveTo(QPoint p);
    void Press(int button = 1);
    void Release(int button = 1);
    void Click(QPoint p, int button = 1);
    // Press at from, move in steps (each one delivered), release at to.
    void Drag(QPoint from, QPoint to, int steps = 20);
    QPoint Pointer();
    // A key by its X keysym name ("Return", "Escape", "Tab", "a").
    void Key(const QString &keysym);

    // The screen's pixels (or a part, root coordinates).
    QImage Grab(const QRect &area = {});
    // Waits until the area shows more than one colour: a window mapped but
    // not yet painted is all one colour.
    bool WaitForPainted(const QRect &area, int timeoutMs = 30000);
    // Saves the screen as <name>.png in $BW_DESKTOP_SHOTS (else the test's
    // temporary folder) and returns the path.
    QString SaveScreenshot(const QString &name);

    // Processes this test process has been left as the parent of (the test
    // is a child subreaper, so a daemon the program starts and leaves behind
    // is reparented here), apart from this harness's X server and window
    // manager: "pid comm" each.
    QStringList LeftBehind();

    // Stores what a user past the first start has answered (no association
    // question, no wizard); call before StartProgram.
    static bool PassFirstStart();

    // Polls until test() holds or the time is up.
    static bool Until(const std::function<bool()> &test, int timeoutMs);

private:
    struct X;
    bool StartWindowManager();
    std::unique_ptr<X> m_x;
    std::unique_ptr<QProcess> m_server, m_wm, m_program;
    QString m_display, m_error, m_widgetMap;
    QSize m_screenSize{1280, 800};
    unsigned long m_trayOwner = 0;
    QByteArray m_output;
};

// Five torrent names of 40 characters, as long as names come, for the tests
// of what the list shows of them.
extern const QStringList LongNames;
// The program's main window among the windows (not its help window).
bool MainWindow(const TWindow &w);
// A torrent of `files` files of 16 KiB each (one piece a file) named name, written
// to folder; its path, empty on failure. Its data need not exist.
QString MakeTorrent(const QString &folder, const QString &name, int files = 1);
// A rectangle as the widget map writes it: [x, y, width, height].
QRect RectOf(const QJsonValue &v);
// A click on the ribbon tab with this text; true once it is the current one.
// A click that lands while the window is still being placed again is tried
// once more where the tab is now.
bool ShowTab(TDesktop &desk, const QString &text);

} // namespace bwdesktop
