/*
 * Drives the program on a virtual X display for desktop tests. TDesktop starts an Xvfb server,
 * optionally openbox as window manager, and then the program, with an environment pointing it at
 * this display and at a JSON widget map file. Windows are read straight from the X server through
 * the X helper, which owns the Display connection and turns window properties into TWindow values;
 * widgets come from the JSON file the program writes. Input is faked through the XTest extension,
 * and most waits go through Until, which polls a test while pumping Qt events. Start must succeed
 * before anything that uses the display, and StartProgram sets the map path that Widgets reads.
 */
#include "Desktop.h"

#include "Registry.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// Xlib's macros (None, Bool, Status, ...) stay below every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace bwdesktop {

// Holds the Xlib connection and the root window. The destructor closes the connection; TDesktop
// resets this object before it terminates the server process.
struct TDesktop::X
{
    ::Display *dpy = nullptr;
    Window root = 0;

    ~X()
    {
        if (dpy) XCloseDisplay(dpy);
    }

    // only_if_exists is False, so a missing atom is created rather than returned as None.
    Atom Intern(const char *name) { return XInternAtom(dpy, name, False); }

    // A property's items (32-bit formats come as longs); empty when missing.
    std::vector<unsigned long> Longs(Window w, const char *name, Atom type)
    {
        std::vector<unsigned long> out;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // Reads at most 4096 items, a length Xlib counts in 32-bit units. Only format 32 is
        // accepted, and Xlib hands its items back as longs.
        if (XGetWindowProperty(dpy, w, Intern(name), 0, 4096, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data && format == 32) {
            const auto *items = reinterpret_cast<unsigned long *>(data);
            out.assign(items, items + count);
        }
        if (data) XFree(data);
        return out;
    }

    // Reads an 8-bit property as UTF-8; a missing property or any other format gives an empty
    // string.
    QString Text(Window w, const char *name, Atom type)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        QString out;
        if (XGetWindowProperty(dpy, w, Intern(name), 0, 4096, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data && format == 8)
            out = QString::fromUtf8(reinterpret_cast<char *>(data), int(count));
        if (data) XFree(data);
        return out;
    }

    QString AtomName(Atom a)
    {
        char *name = XGetAtomName(dpy, a);
        const QString out = name ? QString::fromLatin1(name) : QString();
        if (name) XFree(name);
        return out;
    }

    // WM_STATE is asked for by its own type. A window manager sets it on the client windows it
    // manages, which is what ClientOf looks for.
    bool HasWmState(Window w)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        const Atom wmState = Intern("WM_STATE");
        const bool has = XGetWindowProperty(dpy, w, wmState, 0, 2, False, wmState, &actual, &format, &count,
                                            &after, &data) == Success &&
                         actual == wmState;
        if (data) XFree(data);
        return has;
    }

    std::vector<Window> Children(Window w)
    {
        Window rootRet = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        std::vector<Window> out;
        if (XQueryTree(dpy, w, &rootRet, &parent, &kids, &n) && kids) out.assign(kids, kids + n);
        if (kids) XFree(kids);
        return out;
    }

    // Climbs parents until reaching the window whose parent is the root. Under a window manager
    // that is the frame; without one it is the client itself. A failing XQueryTree stops the climb
    // at the current window.
    Window TopLevel(Window w)
    {
        for (;;) {
            Window rootRet = 0, parent = 0, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(dpy, w, &rootRet, &parent, &kids, &n)) return w;
            if (kids) XFree(kids);
            if (parent == root || parent == 0) return w;
            w = parent;
        }
    }

    // The client inside a window manager's frame: the window with WM_STATE.
    Window ClientOf(Window w, int depth = 0)
    {
        if (HasWmState(w)) return w;
        // The cap stops the search five levels below the starting window; 0 means no client was
        // found.
        if (depth > 4) return 0;
        for (Window c : Children(w))
            if (Window found = ClientOf(c, depth + 1)) return found;
        return 0;
    }

    // Builds a TWindow from a client window. frame and outer start as the top-level ancestor and
    // the client rectangle, and ScreenStacking overwrites both.
    TWindow Describe(Window client)
    {
        TWindow t;
        t.id = client;
        t.frame = TopLevel(client);
        t.title = Text(client, "_NET_WM_NAME", Intern("UTF8_STRING"));
        // WM_NAME is the fallback when the UTF-8 _NET_WM_NAME is missing or empty.
        if (t.title.isEmpty()) t.title = Text(client, "WM_NAME", AnyPropertyType);
        XClassHint hint = {};
        if (XGetClassHint(dpy, client, &hint)) {
            t.wmClass = QString::fromLatin1(hint.res_class ? hint.res_class : "");
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        if (const auto pid = Longs(client, "_NET_WM_PID", XA_CARDINAL); !pid.empty()) t.pid = qint64(pid[0]);
        Window transient = 0;
        if (XGetTransientForHint(dpy, client, &transient)) t.transientFor = transient;
        XWindowAttributes a = {};
        if (XGetWindowAttributes(dpy, client, &a)) {
            int x = 0, y = 0;
            Window child = 0;
            // Gives the client's origin in root coordinates, since the attribute x and y are
            // relative to the parent, which is the frame under a window manager.
            XTranslateCoordinates(dpy, client, root, 0, 0, &x, &y, &child);
            t.client = QRect(x, y, a.width, a.height);
            t.overrideRedirect = a.override_redirect;
        }
        t.outer = t.client;
        // The extents come as left, right, top, bottom. For example, extents 1, 1, 20, 1 turn a
        // 400x300 client at (100,100) into 402x321 at (99,80).
        if (const auto e = Longs(client, "_NET_FRAME_EXTENTS", XA_CARDINAL); e.size() == 4)
            t.outer = t.client.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        // State and type atoms are stored by name, so tests compare plain strings.
        for (unsigned long a : Longs(client, "_NET_WM_STATE", XA_ATOM))
            t.states << AtomName(a);
        for (unsigned long a : Longs(client, "_NET_WM_WINDOW_TYPE", XA_ATOM))
            t.types << AtomName(a);
        return t;
    }
};

namespace {
// Windows come and go while they are read: a vanished one is not an error.
int IgnoreXErrors(Display *, XErrorEvent *)
{
    // Returning 0 lets the process carry on instead of Xlib's default handler ending it on errors
    // such as BadWindow.
    return 0;
}

// Drops the ampersands that mark mnemonics, so &Yes and Yes compare equal.
QString Bare(QString text)
{
    return text.remove(u'&');
}

QString ShotFolder()
{
    // BW_DESKTOP_SHOTS picks the screenshot folder; when it is unset or empty, shots go to the
    // test root.
    const QString dir = qEnvironmentVariable("BW_DESKTOP_SHOTS");
    return dir.isEmpty() ? bwtest::TestRoot() : dir;
}
} // namespace

TWindowTest Titled(const QString &title)
{
    return [title](const TWindow &w) { return w.title == title; };
}

TWindowTest TitleContains(const QString &part)
{
    return [part](const TWindow &w) { return w.title.contains(part); };
}

TWidgetTest ButtonText(const QString &text)
{
    // Matches only widgets that the map flags as buttons, comparing both texts without ampersands.
    return [text](const TWidget &w) {
        return w.extra.value("button").toBool() && Bare(w.text) == Bare(text);
    };
}

TWidgetTest Named(const QString &objectName, const QString &window)
{
    // An empty window name matches the widget in any window.
    return [objectName, window](const TWidget &w) {
        return w.objectName == objectName && (window.isEmpty() || w.window == window);
    };
}

TDesktop::TDesktop() : m_x(std::make_unique<X>())
{
    // A daemon the program starts and leaves behind is reparented here, where LeftBehind finds it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Installed before Start opens a display, so X errors from windows that vanish mid-read do not
    // end the test process.
    XSetErrorHandler(IgnoreXErrors);
}

TDesktop::~TDesktop()
{
    // The program stops first, while its display still exists. The X connection is then closed
    // before openbox and Xvfb get SIGTERM, with 10 s each before a kill.
    if (m_program && m_program->state() != QProcess::NotRunning) StopProgram(30000);
    m_x.reset();
    for (auto *p : {m_wm.get(), m_server.get()}) {
        if (!p || p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished();
        }
    }
}

// Writes 0 to the WizardFirstRun and AssociatePerformCheck settings under the program's key,
// creating the key if needed. It fails only if the key cannot be opened.
bool TDesktop::PassFirstStart()
{
    TRegistry reg;
    if (!reg.OpenKey("Software\\Brambleworth", true)) return false;
    reg.WriteString("WizardFirstRun", "0");
    reg.WriteString("AssociatePerformCheck", "0");
    return true;
}

// The test runs at least once, even with a zero timeout. Between tries, Qt events are processed
// for up to 20 ms and the thread sleeps 20 ms, so an already expired deadline returns false right
// after a failed check.
bool TDesktop::Until(const std::function<bool()> &test, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!test()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

bool TDesktop::Start(bool windowManager)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
        m_error = "Xvfb is not installed";
        return false;
    }
    // A number another test claims in the same moment makes the server fail: take the next.
    for (int attempt = 0; attempt < 5 && !m_x->dpy; ++attempt) {
        // Each attempt takes a new display number and a fresh server process.
        const QString n = bwtest::ReserveDisplayNumber();
        m_server = std::make_unique<QProcess>();
        m_server->setStandardOutputFile(QProcess::nullDevice());
        m_server->setStandardErrorFile(QProcess::nullDevice());
        const QString screen =
            QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height());
        // -ac turns off access control so that any local client can connect. -noreset keeps the
        // server up when its last client disconnects, as when the program stops between steps.
        m_server->start("Xvfb", {":" + n, "-screen", "0", screen, "-nolisten", "tcp", "-ac", "-noreset"});
        if (!m_server->waitForStarted(10000)) continue;
        const QByteArray name = (":" + n).toLatin1();
        // Waits up to 30 s for a connection, returning early if the server exits, as it does when
        // its display number is taken.
        Until(
            [&] {
                if (m_server->state() == QProcess::NotRunning) return true;
                m_x->dpy = XOpenDisplay(name.constData());
                return m_x->dpy != nullptr;
            },
            30000);
        if (m_x->dpy) m_display = ":" + n;
        else if (m_server->state() != QProcess::NotRunning) m_server->kill(), m_server->waitForFinished();
    }
    if (!m_x->dpy) {
        m_error = "the X server did not start";
        return false;
    }
    m_x->root = DefaultRootWindow(m_x->dpy);
    // Without a window manager, windows stay unframed, the stacking list is empty and ActiveWindow
    // falls back to the input focus.
    return !windowManager || StartWindowManager();
}

bool TDesktop::StartWindowManager()
{
    m_wm = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    m_wm->setProcessEnvironment(env);
    m_wm->setStandardOutputFile(QProcess::nullDevice());
    m_wm->setStandardErrorFile(QProcess::nullDevice());
    m_wm->start("openbox", {"--sm-disable"});
    if (!m_wm->waitForStarted(10000)) {
        m_error = "openbox could not be started";
        m_wm.reset();
        return false;
    }
    // Ready once it names its check window on the root window.
    const bool ready = Until(
        [&] {
            // Both the check window and its name must be there; the name is set once openbox has
            // taken over.
            const auto check = m_x->Longs(m_x->root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            return !check.empty() && !m_x->Text(check[0], "_NET_WM_NAME", m_x->Intern("UTF8_STRING")).isEmpty();
        },
        30000);
    if (!ready) m_error = "openbox did not take the screen";
    return ready;
}

bool TDesktop::StartProgram(const QStringList &args, const QList<QPair<QString, QString>> &extra)
{
    const QString bin = qEnvironmentVariable("BW_BIN_DIR");
    // Without BW_BIN_DIR the program is looked for in build/bin, relative to the current
    // directory.
    const QString program = (bin.isEmpty() ? QStringLiteral("build/bin") : bin) + "/brambleworth";
    if (!QFile::exists(program)) {
        m_error = program + " does not exist";
        return false;
    }
    // One map file per display, e.g. display :42 gives widgets42.json under the test root. The old
    // file is removed, so Widgets returns nothing until the program writes a new one.
    m_widgetMap = bwtest::TestRoot() + "/widgets" + m_display.mid(1) + ".json";
    QFile::remove(m_widgetMap);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("BRAMBLEWORTH_LOOPBACK_ONLY", "1");
    env.insert("BRAMBLEWORTH_TEST_WIDGET_MAP", m_widgetMap);
    // The web engine's sandbox is turned off when the tests run as root.
    if (::geteuid() == 0) env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!env.contains("QTWEBENGINE_CHROMIUM_FLAGS"))
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --no-first-run");
    env.remove("BW_TEST_ROOT");
    // The extra pairs are applied last, so they override everything above; an empty value removes
    // the variable instead of setting it.
    for (const auto &[name, value] : extra) {
        if (value.isEmpty()) env.remove(name);
        else env.insert(name, value);
    }
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(env);
    // Merged output is what Output later returns for failure messages.
    m_program->setProcessChannelMode(QProcess::MergedChannels);
    m_program->start(program, args);
    if (!m_program->waitForStarted(10000)) {
        m_error = "the program could not be started";
        return false;
    }
    return true;
}

bool TDesktop::OwnSystemTray()
{
    if (!m_x->dpy) return false;
    // Created once, 1x1 and off screen, and reused by later calls.
    if (!m_trayOwner) m_trayOwner = XCreateSimpleWindow(m_x->dpy, m_x->root, -10, -10, 1, 1, 0, 0, 0);
    const Atom selection = m_x->Intern("_NET_SYSTEM_TRAY_S0");
    XSetSelectionOwner(m_x->dpy, selection, m_trayOwner, CurrentTime);
    // Clients learn of a new tray from the root window's MANAGER message.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = m_x->root;
    e.xclient.message_type = m_x->Intern("MANAGER");
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = long(selection);
    e.xclient.data.l[2] = long(m_trayOwner);
    XSendEvent(m_x->dpy, m_x->root, False, StructureNotifyMask, &e);
    XSync(m_x->dpy, False);
    return XGetSelectionOwner(m_x->dpy, selection) == m_trayOwner;
}

// Starts a second instance with the first one's program path and environment, then waits for it to
// exit. It returns true when the instance exits in time, whatever its exit code; otherwise the
// instance is killed and false is returned.
bool TDesktop::StartAgain(const QStringList &args, int timeoutMs)
{
    if (!m_program) return false;
    QProcess again;
    again.setProcessEnvironment(m_program->processEnvironment());
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(m_program->program(), args);
    if (!again.waitForStarted(10000)) return false;
    if (Until([&] { return again.state() == QProcess::NotRunning; }, timeoutMs)) return true;
    again.kill();
    again.waitForFinished();
    return false;
}

// Returns true when there is no running program. Otherwise SIGTERM lets it shut down, and after
// timeoutMs it is killed and false is returned.
bool TDesktop::StopProgram(int timeoutMs)
{
    if (!m_program || m_program->state() == QProcess::NotRunning) return true;
    ::kill(pid_t(m_program->processId()), SIGTERM);
    if (Until([&] { return m_program->state() == QProcess::NotRunning; }, timeoutMs)) return true;
    m_program->kill();
    m_program->waitForFinished();
    return false;
}

QByteArray TDesktop::Output()
{
    // readAll drains the process buffer, so output read earlier is kept in m_output and returned
    // along with the new output.
    if (m_program) m_output += m_program->readAll();
    return m_output;
}

// The window manager's client list, bottom to top; it is empty when no window manager publishes
// one.
std::vector<TWindow> TDesktop::Stacking()
{
    std::vector<TWindow> out;
    for (unsigned long w : m_x->Longs(m_x->root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        out.push_back(m_x->Describe(w));
    return out;
}

// Reads the real stacking from the root's children, which XQueryTree returns bottom to top,
// keeping only viewable input-output windows. frame and outer are taken from the top-level window,
// so outer includes any frame decoration.
std::vector<TWindow> TDesktop::ScreenStacking()
{
    std::vector<TWindow> out;
    // Flushes earlier requests, such as faked input, to the server before the tree is read.
    XSync(m_x->dpy, False);
    for (Window top : m_x->Children(m_x->root)) {
        XWindowAttributes a = {};
        if (!XGetWindowAttributes(m_x->dpy, top, &a) || a.map_state != IsViewable || a.c_class == InputOnly)
            continue;
        const Window client = m_x->ClientOf(top);
        TWindow t = m_x->Describe(client ? client : top);
        t.frame = top;
        t.outer = QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
        t.overrideRedirect = a.override_redirect;
        out.push_back(t);
    }
    return out;
}

std::optional<TWindow> TDesktop::WaitForWindow(const TWindowTest &test, int timeoutMs)
{
    std::optional<TWindow> found;
    Until(
        [&] {
            for (const TWindow &w : ScreenStacking())
                if (test(w)) return found = w, true;
            return false;
        },
        timeoutMs);
    return found;
}

// Collects the windows above w in the screen stacking whose outer rectangles meet w's; the result
// is empty if w is not found.
std::vector<TWindow> TDesktop::Covering(const TWindow &w)
{
    std::vector<TWindow> above;
    bool seen = false;
    for (const TWindow &t : ScreenStacking()) {
        if (t.id == w.id) {
            seen = true;
            continue;
        }
        if (seen && t.outer.intersects(w.outer)) above.push_back(t);
    }
    return above;
}

unsigned long TDesktop::ActiveWindow()
{
    // With a window manager, the active window it publishes, or 0 if there is none; without one,
    // the X input focus.
    if (m_wm) {
        const auto active = m_x->Longs(m_x->root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active.empty() ? 0 : active[0];
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_x->dpy, &focus, &revert);
    return focus;
}

// With current set, the map counts only if the pointer position it recorded equals the present
// pointer; a map written before the last pointer move yields no widgets.
std::vector<TWidget> TDesktop::Widgets(bool current)
{
    std::vector<TWidget> out;
    QFile f(m_widgetMap);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QJsonObject map = QJsonDocument::fromJson(f.readAll()).object();
    if (current) {
        const QJsonArray p = map.value("pointer").toArray();
        if (QPoint(p.at(0).toInt(), p.at(1).toInt()) != Pointer()) return out;
    }
    const auto rect = [](const QJsonValue &v) {
        const QJsonArray a = v.toArray();
        return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
    };
    // Each window gives a top-level entry followed by its widgets, and each widget inherits the
    // window's name, title and id.
    for (const QJsonValue &wv : map.value("windows").toArray()) {
        const QJsonObject win = wv.toObject();
        TWidget top;
        top.className = win.value("class").toString();
        top.objectName = top.window = win.value("name").toString();
        top.text = top.windowTitle = win.value("title").toString();
        top.windowId = win.value("id").toString().toULong();
        top.rect = rect(win.value("rect"));
        top.topLevel = true;
        if (win.contains("actions")) top.extra["actions"] = win.value("actions"); // an open menu's entries
        for (const char *key : {"label", "bold"})
            if (win.contains(QLatin1String(key)))
                top.extra.insert(QLatin1String(key), win.value(QLatin1String(key)));
        out.push_back(top);
        for (const QJsonValue &v : win.value("widgets").toArray()) {
            QJsonObject o = v.toObject();
            TWidget w;
            w.className = o.take("class").toString();
            w.objectName = o.take("name").toString();
            w.text = o.take("text").toString();
            w.rect = rect(o.take("rect"));
            w.window = top.window;
            w.windowTitle = top.windowTitle;
            w.windowId = top.windowId;
            // The keys not taken above stay in extra, including button, tabs and current, which
            // the predicates read.
            w.extra = o;
            out.push_back(w);
        }
    }
    return out;
}

std::optional<TWidget> TDesktop::WaitForWidget(const TWidgetTest &test, int timeoutMs)
{
    std::optional<TWidget> found;
    Until(
        [&] {
            for (const TWidget &w : Widgets(true))
                if (test(w)) return found = w, true;
            return false;
        },
        timeoutMs);
    return found;
}

std::optional<TWidget> TDesktop::WaitForSettledWindow(const QString &title, int timeoutMs)
{
    std::optional<TWidget> found;
    Until(
        [&] {
            for (const TWidget &w : Widgets()) {
                // Settled means the map's rectangle for a top-level window whose title starts with
                // title equals the X client rectangle of the same window id. This map is read
                // without the pointer check.
                if (!w.topLevel || !w.windowTitle.startsWith(title) || w.rect.isEmpty()) continue;
                for (const TWindow &x : ScreenStacking())
                    if (x.id == w.windowId && x.client == w.rect) return found = w, true;
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool TDesktop::WaitForNoWidget(const TWidgetTest &test, int timeoutMs)
{
    return Until(
        [&] {
            const std::vector<TWidget> widgets = Widgets(true);
            // An empty or unreadable map never counts as gone, so a missing map or one left stale
            // by the pointer check keeps the wait going.
            if (widgets.empty()) return false;
            for (const TWidget &w : widgets)
                if (test(w)) return false;
            return true;
        },
        timeoutMs);
}

void TDesktop::MoveTo(QPoint p)
{
    // Screen -1 means the current screen.
    XTestFakeMotionEvent(m_x->dpy, -1, p.x(), p.y(), CurrentTime);
    XSync(m_x->dpy, False);
}

void TDesktop::Press(int button)
{
    XTestFakeButtonEvent(m_x->dpy, unsigned(button), True, CurrentTime);
    XSync(m_x->dpy, False);
}

void TDesktop::Release(int button)
{
    XTestFakeButtonEvent(m_x->dpy, unsigned(button), False, CurrentTime);
    XSync(m_x->dpy, False);
}

void TDesktop::Click(QPoint p, int button)
{
    MoveTo(p);
    // Pacing, not timing: the program sees the pointer arrive before the press.
    QThread::msleep(50);
    Press(button);
    QThread::msleep(50);
    Release(button);
}

void TDesktop::Drag(QPoint from, QPoint to, int steps)
{
    MoveTo(from);
    QThread::msleep(50);
    Press(1);
    for (int i = 1; i <= steps; ++i) {
        QThread::msleep(20);
        // Moves in equal steps; from (0,0) to (100,0) in 4 steps, the pointer visits x 25, 50, 75
        // and 100.
        MoveTo(from + (to - from) * i / steps);
    }
    QThread::msleep(50);
    Release(1);
}

QPoint TDesktop::Pointer()
{
    Window rootRet = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(m_x->dpy, m_x->root, &rootRet, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

void TDesktop::Key(const QString &keysym)
{
    // keysym is an X keysym name such as Return or slash. A name with no keycode on this keyboard
    // is skipped silently, and no modifier is pressed with the key.
    const KeySym sym = XStringToKeysym(keysym.toLatin1().constData());
    const KeyCode code = XKeysymToKeycode(m_x->dpy, sym);
    if (!code) return;
    XTestFakeKeyEvent(m_x->dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(m_x->dpy, code, False, CurrentTime);
    XSync(m_x->dpy, False);
}

QImage TDesktop::Grab(const QRect &area)
{
    const QRect screen(0, 0, DisplayWidth(m_x->dpy, 0), DisplayHeight(m_x->dpy, 0));
    // A null area means the whole screen; any other area is clipped to it, and an area off the
    // screen gives a null image.
    const QRect r = area.isNull() ? screen : area.intersected(screen);
    if (r.isEmpty()) return {};
    XImage *img = XGetImage(m_x->dpy, m_x->root, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()),
                            AllPlanes, ZPixmap);
    if (!img) return {};
    QImage out;
    // Only 32-bit pixels are converted, and other layouts give a null image. The copy detaches the
    // image from the XImage buffer, which is destroyed next.
    if (img->bits_per_pixel == 32)
        out = QImage(reinterpret_cast<const uchar *>(img->data), img->width, img->height, img->bytes_per_line,
                     QImage::Format_RGB32)
                  .copy();
    XDestroyImage(img);
    return out;
}

bool TDesktop::WaitForPainted(const QRect &area, int timeoutMs)
{
    // Painted means at least one pixel, sampling every third one in each direction, differs from
    // the top-left pixel; an area of one flat colour keeps the wait going.
    return Until(
        [&] {
            const QImage image = Grab(area);
            if (image.isNull()) return false;
            const QRgb first = image.pixel(0, 0);
            for (int y = 0; y < image.height(); y += 3)
                for (int x = 0; x < image.width(); x += 3)
                    if (image.pixel(x, y) != first) return true;
            return false;
        },
        timeoutMs);
}

QString TDesktop::SaveScreenshot(const QString &name)
{
    QDir().mkpath(ShotFolder());
    const QString path = ShotFolder() + '/' + name + ".png";
    Grab().save(path);
    return path;
}

// Lists live processes whose parent is this test, apart from the server, window manager and
// program. As subreaper, the test inherits daemons they leave behind, so those show up here. Each
// entry is the pid followed by the command name.
QStringList TDesktop::LeftBehind()
{
    QStringList out;
    const qint64 self = ::getpid();
    QList<qint64> ours;
    for (auto *p : {m_server.get(), m_wm.get(), m_program.get()})
        if (p && p->state() != QProcess::NotRunning) ours << p->processId();
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || ours.contains(pid)) continue;
        QFile f("/proc/" + entry + "/stat");
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = f.readAll();
        // The name sits in parentheses and may itself contain spaces or parentheses, so the last
        // ')' ends it. The fields after it begin with the state and then the parent pid.
        const int open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0) continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        // A zombie has ended; only its exit status is left.
        if (rest.size() < 2 || rest[0] == "Z" || rest[1].toLongLong() != self) continue;
        out << entry + ' ' + QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1));
    }
    return out;
}

const QStringList LongNames = {
    "Debian-12.5.0-amd64-DVD-1-with-firmware1", "ubuntu-24.04.1-desktop-amd64-netinst.iso",
    "Big.Buck.Bunny.2008.1080p.BluRay.x264-BB", "archlinux-2024.12.01-x86_64-install-disk",
    "Sintel.2010.Open.Movie.4K.UHD.HDR10.mkv1"};

bool MainWindow(const TWindow &w)
{
    // The title prefix and a client wider than 500 pixels pick the main window, and the help
    // window is left out by its exact title.
    return w.title.startsWith(QStringLiteral("Brambleworth ")) &&
           w.title != QStringLiteral("Brambleworth Help") && w.client.width() > 500;
}

namespace {
QByteArray BencodedText(const QByteArray &s)
{
    // A bencoded string is the byte count, a colon, then the bytes; abc becomes 3:abc.
    return QByteArray::number(s.size()) + ':' + s;
}
} // namespace

// Writes a minimal torrent in which each file is 16384 bytes of 'x' and fills one piece, so every
// piece hash is the SHA-1 of the same block. One file gives a single-file info dictionary, while
// more give a files list of partN.bin entries. Dictionary keys are written in sorted order, as
// bencoding requires. Returns the path, or an empty string if the file cannot be opened.
QString MakeTorrent(const QString &folder, const QString &name, int files)
{
    const QByteArray data(16384, 'x');
    const QByteArray piece = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    QByteArray info;
    if (files == 1) {
        info = "d6:lengthi16384e4:name" + BencodedText(name.toUtf8()) + "12:piece lengthi16384e6:pieces" +
               BencodedText(piece) + 'e';
    } else {
        QByteArray list = "l";
        QByteArray pieces;
        for (int i = 0; i < files; ++i) {
            list += "d6:lengthi16384e4:pathl" + BencodedText(QStringLiteral("part%1.bin").arg(i).toUtf8()) + "ee";
            pieces += piece;
        }
        list += 'e';
        info = "d5:files" + list + "4:name" + BencodedText(name.toUtf8()) + "12:piece lengthi16384e6:pieces" +
               BencodedText(pieces) + 'e';
    }
    const QString path = QDir(folder).filePath(name + ".torrent");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write("d8:announce" + BencodedText("http://127.0.0.1:1/announce") + "4:info" + info + 'e');
    return path;
}

QRect RectOf(const QJsonValue &v)
{
    const QJsonArray r = v.toArray();
    return QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
}

bool ShowTab(TDesktop &desk, const QString &text)
{
    // Clicks the ribbon tab with the given text, then waits for the tab widget to report that
    // tab's index as current. The whole lookup is tried up to three times, and the function fails
    // at once if the tab widget never appears.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto tabs = desk.WaitForWidget(Named("RibbonTabs"), 30000);
        if (!tabs) return false;
        const QJsonArray list = tabs->extra.value("tabs").toArray();
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).toObject().value("text").toString() != text) continue;
            desk.Click(RectOf(list.at(i).toObject().value("rect")).center());
            if (desk.WaitForWidget(
                    [&](const TWidget &w) {
                        return w.objectName == "RibbonTabs" && w.extra.value("current").toInt() == i;
                    },
                    15000))
                return true;
        }
    }
    return false;
}

} // namespace bwdesktop
