// The mouse wheel over the program's editors, turned with the real pointer:
// a spin box, a combo box or a slider without the focus keeps its value and
// the page under it scrolls; once clicked, the editor takes the wheel.
#include "Desktop.h"

#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

using namespace bwdesktop;

namespace {
constexpr int WheelUp = 4, WheelDown = 5;

// A button's caption as the user reads it: no access-key marker, one line.
QString Caption(QString text)
{
    return text.remove(QLatin1Char('&')).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
}

TWidgetTest Button(const QString &caption, const QString &className = {})
{
    return [=](const TWidget &w) {
        return w.extra.value("button").toBool() && Caption(w.text) == caption &&
               (className.isEmpty() || w.className == className);
    };
}

bool IsSpinBox(const TWidget &w)
{
    return w.className.contains(QLatin1String("Spin")) && !w.className.contains(QLatin1String("Label"));
}

bool IsComboBox(const TWidget &w)
{
    return w.className.contains(QLatin1String("ComboBox"));
}

// One notch, and the map written after it (the program saw the turn).
std::vector<TWidget> Turn(TDesktop &desk, QPoint at, int button)
{
    desk.Click(at, button);
    QThread::msleep(400);
    std::vector<TWidget> now;
    TDesktop::Until([&] { return !(now = desk.Widgets(true)).empty(); }, 20000);
    // The map's timer may have run just before the turn was handled.
    QThread::msleep(300);
    TDesktop::Until([&] { return !(now = desk.Widgets(true)).empty(); }, 20000);
    return now;
}

std::optional<TWidget> Find(const std::vector<TWidget> &widgets, const TWidgetTest &test)
{
    for (const TWidget &w : widgets)
        if (test(w)) return w;
    return std::nullopt;
}

// The same editor in a later map, moved up by scrolled pixels: by class and
// window, the nearest place.
std::optional<TWidget> Same(const std::vector<TWidget> &widgets, const TWidget &editor, int scrolled = 0)
{
    std::optional<TWidget> best;
    int distance = 1 << 30;
    for (const TWidget &w : widgets) {
        if (w.className != editor.className || w.windowTitle != editor.windowTitle ||
            w.objectName != editor.objectName)
            continue;
        const int d = (w.rect.topLeft() - editor.rect.topLeft() + QPoint(0, scrolled)).manhattanLength();
        if (d < distance) distance = d, best = w;
    }
    return best;
}

// Clicks a ribbon tab by its caption.
bool ChooseTab(TDesktop &desk, const QString &caption)
{
    const auto bar =
        desk.WaitForWidget([](const TWidget &w) { return w.className == "TRibbonTabBar"; }, 30000);
    if (!bar) return false;
    for (const QJsonValue &tab : bar->extra.value("tabs").toArray()) {
        const QJsonObject t = tab.toObject();
        if (t.value("text").toString() != caption) continue;
        const QJsonArray r = t.value("rect").toArray();
        desk.Click(QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()).center());
        return true;
    }
    return false;
}

struct Program
{
    TDesktop desk;
    bool Start()
    {
        return desk.Start(true) && TDesktop::PassFirstStart() && desk.StartProgram() &&
               desk.WaitForSettledWindow(QStringLiteral("Brambleworth"), 120000);
    }
};
} // namespace

TEST(Wheel, EditorsWithoutTheFocusLeaveTheirValuesAndThePageScrolls)
{
    Program p;
    TDesktop &desk = p.desk;
    ASSERT_TRUE(p.Start()) << desk.Error().toStdString();

    // The ribbon's track bar (Session tab, active downloads).
    ASSERT_TRUE(ChooseTab(desk, QStringLiteral("Session")));
    const auto slider = desk.WaitForWidget(Named(QStringLiteral("cxBarEditItemActiveDownloads")), 30000);
    ASSERT_TRUE(slider) << "no active-downloads track bar on the Session tab";
    const auto sliderValue =
        desk.WaitForWidget(Named(QStringLiteral("cxBarEditItemActiveDownloadsValue")), 30000);
    ASSERT_TRUE(sliderValue);
    for (int button : {WheelUp, WheelUp, WheelDown}) {
        const auto now = Turn(desk, slider->rect.center(), button);
        const auto value = Find(now, Named(QStringLiteral("cxBarEditItemActiveDownloadsValue")));
        ASSERT_TRUE(value);
        EXPECT_EQ(value->text.toStdString(), sliderValue->text.toStdString())
            << "the wheel moved the ribbon's track bar";
    }

    // The options page with the network group open: it is taller than the window.
    ASSERT_TRUE(ChooseTab(desk, QStringLiteral("Settings")));
    // Open, the page shows the general group; closed that, and the network
    // group opened, the page is taller than the window. Each step is checked
    // and given again where the page was not yet as asked (a click may land
    // while the page is still being laid out).
    auto header = [](const QString &caption, bool open) {
        return [=](const TWidget &w) {
            return Button(caption)(w) && w.className == "QToolButton" &&
                   w.extra.value("checked").toBool() == open;
        };
    };
    std::optional<TWidget> band;
    for (int attempt = 0; attempt < 6 && !band; ++attempt) {
        const std::vector<TWidget> widgets = desk.Widgets(true);
        if (!Find(widgets, Button(QStringLiteral("General Settings")))) {
            const auto options =
                Find(widgets, Button(QStringLiteral("Options"), QStringLiteral("QToolButton")));
            if (options) desk.Click(options->rect.center());
        } else if (const auto general = Find(widgets, header(QStringLiteral("General Settings"), true))) {
            desk.Click(general->rect.center());
        } else if (const auto network = Find(widgets, header(QStringLiteral("Network Settings"), false))) {
            desk.Click(network->rect.center());
        } else {
            band = Find(widgets, [](const TWidget &w) { return w.className == "TEasyTaskPanelBand"; });
        }
        if (!band) QThread::msleep(1500);
    }
    if (!band) desk.SaveScreenshot(QStringLiteral("wheel-no-options-page"));
    ASSERT_TRUE(band);
    auto scrollBar = [&](const std::vector<TWidget> &widgets) {
        return Find(widgets, [&](const TWidget &w) {
            return w.className == "QScrollBar" && band->rect.contains(w.rect) &&
                   w.rect.height() > w.rect.width();
        });
    };
    ASSERT_TRUE(TDesktop::Until([&] { return bool(scrollBar(desk.Widgets(true))); }, 30000))
        << "the options page does not scroll";
    desk.SaveScreenshot(QStringLiteral("wheel-options-page"));

    // A spin box and a combo box, each turned over without the focus. The
    // page is scrolled (the wheel over its margin) until one is in view.
    for (const auto &[kind, test] :
         {std::pair{"spin box", &IsSpinBox}, std::pair{"combo box", &IsComboBox}}) {
        std::vector<TWidget> widgets = desk.Widgets(true);
        std::optional<TWidget> bar, editor;
        for (int notch = 0; notch < 30; ++notch) {
            bar = scrollBar(widgets);
            ASSERT_TRUE(bar);
            const QRect viewport = band->rect.adjusted(0, 40, -bar->rect.width(), -40);
            editor = Find(widgets, [&](const TWidget &w) {
                return test(w) && !w.extra.value("disabled").toBool() && viewport.contains(w.rect);
            });
            if (editor) break;
            widgets = Turn(desk, QPoint(band->rect.left() + 4, band->rect.center().y()), WheelDown);
        }
        ASSERT_TRUE(editor) << "no " << kind << " in view";
        const int before = bar->extra.value("value").toInt();
        const auto now = Turn(desk, editor->rect.center(), WheelDown);
        const auto barAfter = scrollBar(now);
        ASSERT_TRUE(barAfter);
        const int scrolled = barAfter->extra.value("value").toInt() - before;
        EXPECT_NE(scrolled, 0) << "the page did not scroll over the " << kind;
        // Found again where the page moved it.
        const auto after = Same(now, *editor, scrolled);
        ASSERT_TRUE(after) << kind;
        EXPECT_EQ(after->rect, editor->rect.translated(0, -scrolled)) << kind;
        EXPECT_EQ(after->text.toStdString(), editor->text.toStdString()) << "the wheel changed the " << kind;
        EXPECT_FALSE(after->extra.value("focus").toBool()) << "the wheel gave the " << kind << " the focus";
    }

    // Clicked, a spin box takes the wheel.
    {
        std::vector<TWidget> widgets = desk.Widgets(true);
        const auto bar = scrollBar(widgets);
        ASSERT_TRUE(bar);
        const QRect viewport = band->rect.adjusted(0, 40, -bar->rect.width(), -40);
        const auto spin = Find(widgets, [&](const TWidget &w) {
            return IsSpinBox(w) && !w.extra.value("disabled").toBool() && viewport.contains(w.rect) &&
                   w.text.toInt() > 1;
        });
        ASSERT_TRUE(spin) << "no spin box in view";
        // On the text, away from the arrows.
        desk.Click(QPoint(spin->rect.left() + 8, spin->rect.center().y()));
        const auto now = Turn(desk, QPoint(spin->rect.left() + 8, spin->rect.center().y()), WheelDown);
        const auto after = Same(now, *spin);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->extra.value("focus").toBool());
        EXPECT_NE(after->text.toStdString(), spin->text.toStdString())
            << "a focused spin box ignored the wheel";
    }

    // A dialog: the bandwidth scheduler's rate boxes and pattern list.
    ASSERT_TRUE(ChooseTab(desk, QStringLiteral("Settings")));
    const auto scheduler = desk.WaitForWidget(
        Button(QStringLiteral("Bandwidth Scheduler"), QStringLiteral("QToolButton")), 30000);
    ASSERT_TRUE(scheduler);
    desk.Click(scheduler->rect.center());
    const auto dialog = desk.WaitForSettledWindow(QStringLiteral("Bandwidth Scheduler"), 60000);
    ASSERT_TRUE(dialog) << "the scheduler did not open";
    // Its editors take part once the schedule is on.
    const auto enable = desk.WaitForWidget(
        [&](const TWidget &w) { return w.windowTitle == dialog->windowTitle && ButtonText("Enable")(w); },
        30000);
    ASSERT_TRUE(enable);
    desk.Click(enable->rect.center());
    std::vector<TWidget> editors;
    ASSERT_TRUE(TDesktop::Until(
        [&] {
            editors.clear();
            for (const TWidget &w : desk.Widgets(true))
                if (w.windowTitle == dialog->windowTitle && (IsSpinBox(w) || IsComboBox(w)) && !w.topLevel &&
                    !w.extra.value("disabled").toBool() && !w.extra.value("focus").toBool())
                    editors.push_back(w);
            return editors.size() >= 3;
        },
        30000))
        << "the scheduler enables " << editors.size() << " editors";
    desk.SaveScreenshot(QStringLiteral("wheel-scheduler"));
    for (const TWidget &editor : editors) {
        for (int button : {WheelDown, WheelUp, WheelUp}) {
            const auto now = Turn(desk, editor.rect.center(), button);
            const auto after = Same(now, editor);
            ASSERT_TRUE(after) << editor.className.toStdString();
            EXPECT_EQ(after->text.toStdString(), editor.text.toStdString())
                << "the wheel changed the scheduler's " << editor.className.toStdString();
        }
    }
    desk.Key(QStringLiteral("Escape"));
    EXPECT_TRUE(desk.StopProgram());
}
