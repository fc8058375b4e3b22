// The window's collapsible panes as a user folds them: each splitter dragged
// with the real pointer to its edge closes its pane and leaves it closed (the
// pointer goes to the centre of the bar it dragged, never the middle of the
// whole splitter, and only once the button is let go), and
// dragged back it opens the pane again, the pointer left where it was let go.
#include "Desktop.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace bwdesktop;

namespace {
struct TPaneCase
{
    const char *splitter;
    int pane; // the index of the pane that folds
};

// The navigation pane at the left, the detail pane at the bottom, the search
// box over the navigation bar. A pane that starts closed is dragged open first.
const TPaneCase Panes[] = {
    {"cxSplitterNavBar", 0},
    {"cxSplitterTorrents", 1},
    {"cxSplitterSearch", 0},
};

std::optional<TWidget> Splitter(TDesktop &desk, const QString &name)
{
    return desk.WaitForWidget(Named(name), 30000);
}

int PaneSize(const TWidget &splitter, int pane)
{
    return splitter.extra.value("sizes").toArray().at(pane).toInt();
}

// The handle before the pane after the folding one: between panes 0 and 1;
// with at, once it is under that point.
std::optional<TWidget> Handle(TDesktop &desk, const QString &splitter, std::optional<QPoint> at = {})
{
    return desk.WaitForWidget(
        [&](const TWidget &w) {
            return w.className == "QSplitterHandle" && w.extra.value("splitter").toString() == splitter &&
                   w.extra.value("index").toInt() == 1 &&
                   (!at || w.rect.adjusted(-1, -1, 1, 1).contains(*at));
        },
        30000);
}

} // namespace

TEST(SplitterDrag, EachPaneClosesWhenItsSplitterIsDraggedToTheEdgeAndOpensWhenDraggedBack)
{
    TDesktop desk;
    ASSERT_TRUE(desk.Start(true)) << desk.Error().toStdString();
    ASSERT_TRUE(TDesktop::PassFirstStart());
    ASSERT_TRUE(desk.StartProgram()) << desk.Error().toStdString();
    ASSERT_TRUE(desk.WaitForSettledWindow("Brambleworth", 120000)) << "the main window never settled";
    // The first browser view has Qt make the window's native window anew (and
    // the window manager place it again): past that, the window stays put.
    ASSERT_TRUE(ShowTab(desk, "Internet"));
    ASSERT_TRUE(desk.WaitForWidget([](const TWidget &w) { return w.className.contains("WebEngineView"); }, 120000))
        << "no browser view";
    ASSERT_TRUE(desk.WaitForSettledWindow("Brambleworth", 60000)) << "the main window never settled";
    ASSERT_TRUE(ShowTab(desk, "Home"));
    ASSERT_TRUE(desk.WaitForSettledWindow("Brambleworth", 60000)) << "the main window never settled";

    for (const TPaneCase &c : Panes) {
        SCOPED_TRACE(c.splitter);
        const QString name = QString::fromLatin1(c.splitter);
        auto splitter = Splitter(desk, name);
        ASSERT_TRUE(splitter) << "the splitter is not on the screen";
        const bool vertical = splitter->extra.value("vertical").toBool();
        const QRect area = splitter->rect;
        // A pane that starts closed is first dragged open, a third of the way in.
        if (PaneSize(*splitter, c.pane) == 0) {
            const auto closed = Handle(desk, name);
            ASSERT_TRUE(closed);
            QPoint in = closed->rect.center();
            const int step = (vertical ? area.height() : area.width()) / 3;
            if (vertical) in.ry() += c.pane == 0 ? step : -step;
            else in.rx() += c.pane == 0 ? step : -step;
            desk.Drag(closed->rect.center(), in);
            // A map agrees with the pointer as soon as the pointer is there, which
            // can be before the program has taken the last moves: the handle is
            // read once it has followed the pointer to where it was let go.
            ASSERT_TRUE(Handle(desk, name, in)) << "dragged into the splitter, the handle stays behind";
            splitter = desk.WaitForWidget(
                [&](const TWidget &w) { return w.objectName == name && PaneSize(w, c.pane) > 0; }, 30000);
            ASSERT_TRUE(splitter) << "dragged into the splitter, the closed pane stays shut";
            // Opened by a drag, the pane leaves the pointer where the user let go.
            EXPECT_LE((desk.Pointer() - in).manhattanLength(), 2)
                << "the pointer jumped to " << desk.Pointer().x() << "," << desk.Pointer().y();
        }
        const auto handle = Handle(desk, name);
        ASSERT_TRUE(handle);
        const QPoint from = handle->rect.center();
        // To the splitter's edge on the pane's side.
        QPoint edge = from;
        if (vertical) edge.setY(c.pane == 0 ? area.top() + 1 : area.bottom() - 1);
        else edge.setX(c.pane == 0 ? area.left() + 1 : area.right() - 1);

        desk.Drag(from, edge);
        // The pointer goes to the bar's centre only after the release, so the pane stays shut.
        QString seen;
        EXPECT_TRUE(TDesktop::Until(
            [&] {
                const auto now = desk.WaitForWidget(Named(name), 1000);
                const auto bar = Handle(desk, name);
                if (!now || !bar) return false;
                const QPoint centre =
                    bar->rect.topLeft() + QPoint(bar->rect.width() / 2, bar->rect.height() / 2);
                const QPoint middle =
                    now->rect.topLeft() + QPoint(now->rect.width() / 2, now->rect.height() / 2);
                seen = QStringLiteral("pane %1 px, pointer %2,%3, bar centre %4,%5, splitter middle %6,%7")
                           .arg(PaneSize(*now, c.pane))
                           .arg(desk.Pointer().x())
                           .arg(desk.Pointer().y())
                           .arg(centre.x())
                           .arg(centre.y())
                           .arg(middle.x())
                           .arg(middle.y());
                return PaneSize(*now, c.pane) == 0 && (desk.Pointer() - centre).manhattanLength() <= 2;
            },
            30000))
            << "after the drag: " << seen.toStdString();
        desk.SaveScreenshot(QStringLiteral("splitter-closed-%1").arg(name));

        const auto shut = Handle(desk, name);
        ASSERT_TRUE(shut);
        desk.Drag(shut->rect.center(), from);
        EXPECT_TRUE(TDesktop::Until(
            [&] {
                const auto now = Splitter(desk, name);
                return now && PaneSize(*now, c.pane) > 0;
            },
            30000))
            << "dragged back, the pane stays shut";
    }
    EXPECT_TRUE(desk.StopProgram());
}
