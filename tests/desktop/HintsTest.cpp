// The program's tool tips as a user meets them with the real pointer: a rest
// over a queuing editor shows its hint in bold, which goes after five
// seconds; the option "Display hints and info tips" takes every tip away at
// once and at the next start.
#include "Desktop.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace bwdesktop;

namespace {
const QString LimitHint = QStringLiteral(
    "Active Limit is a hard limit on the number of active torrents. This applies even to slow torrents");

// The tool tip on the screen now, if any.
std::optional<TWidget> ShownTip(TDesktop &desk)
{
    for (const TWidget &w : desk.Widgets())
        if (w.topLevel && w.className == "QTipLabel") return w;
    return std::nullopt;
}

// Rests the pointer on the Active Limit editor (moved off and back, so the
// rest starts now).
bool HoverLimitEditor(TDesktop &desk)
{
    if (!ShowTab(desk, "Session")) return false;
    const auto editor = desk.WaitForWidget(Named("cxBarEditItemActiveLimit"), 30000);
    if (!editor) return false;
    desk.MoveTo(editor->rect.center() + QPoint(0, 120));
    TDesktop::Until([] { return false; }, 300);
    desk.MoveTo(editor->rect.center());
    return true;
}

// Started, and past the first browser view, which has Qt make the window's
// native window anew (and the window manager place it again).
bool Started(TDesktop &desk)
{
    return desk.StartProgram() && desk.WaitForSettledWindow("Brambleworth", 120000) &&
           ShowTab(desk, "Internet") &&
           desk.WaitForWidget([](const TWidget &w) { return w.className.contains("WebEngineView"); },
                              120000) &&
           desk.WaitForSettledWindow("Brambleworth", 60000);
}
} // namespace

TEST(Hints, ARestOnAQueuingEditorShowsItsHintUntilTheOptionTakesEveryTipAway)
{
    TDesktop desk;
    ASSERT_TRUE(desk.Start(true)) << desk.Error().toStdString();
    ASSERT_TRUE(TDesktop::PassFirstStart());
    ASSERT_TRUE(Started(desk)) << desk.Error().toStdString();

    // The hint shows, in bold, and goes after its pause while the pointer
    // stays (Qt's own tip would stay twice as long).
    ASSERT_TRUE(HoverLimitEditor(desk));
    std::optional<TWidget> tip;
    ASSERT_TRUE(TDesktop::Until([&] { return bool(tip = ShownTip(desk)); }, 15000)) << "no tip";
    desk.SaveScreenshot("hint-active-limit");
    EXPECT_EQ(tip->extra.value("label").toString(), LimitHint);
    EXPECT_TRUE(tip->extra.value("bold").toBool());
    EXPECT_TRUE(TDesktop::Until([&] { return !ShownTip(desk); }, 8000)) << "the tip stays up";

    // Switched off in the options: no tip at all.
    ASSERT_TRUE(ShowTab(desk, "Settings"));
    auto box = desk.WaitForWidget(Named("chkShowInfoTips"), 30000);
    ASSERT_TRUE(box) << "no hint option on the options page";
    ASSERT_TRUE(box->extra.value("checked").toBool());
    desk.Click(box->rect.center());
    ASSERT_TRUE(desk.WaitForWidget(
        [](const TWidget &w) {
            return w.objectName == "chkShowInfoTips" && !w.extra.value("checked").toBool();
        },
        15000));
    ASSERT_TRUE(HoverLimitEditor(desk));
    EXPECT_FALSE(TDesktop::Until([&] { return bool(ShownTip(desk)); }, 4000)) << "a tip with the option off";

    // And so at the next start.
    ASSERT_TRUE(desk.StopProgram());
    ASSERT_TRUE(Started(desk)) << desk.Error().toStdString();
    ASSERT_TRUE(HoverLimitEditor(desk));
    EXPECT_FALSE(TDesktop::Until([&] { return bool(ShownTip(desk)); }, 4000)) << "a tip after a restart";
    EXPECT_TRUE(desk.StopProgram());
}
