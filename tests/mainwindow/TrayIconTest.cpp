// The tray icon over a fake notification area: click timing, truncations,
// balloons, animation, refusals, the hint text, and the hot image.
#include "FakeTray.h"
#include "HotImage.h"
#include "MyTrayIconUnit.h"
#include "TestSupport.h"
#include "WorkQueueUnit.h"

#include <QEnterEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The raw pointer stays for inspection while the icon owns the fake through the unique_ptr; fake
// is declared first so it exists when icon is built.
struct Tray
{
    TFakeTray *fake = new TFakeTray;
    TMyTrayIcon icon{std::unique_ptr<ITrayBackend>(fake)};
};

// A 4×4 pixmap of one colour, so pixel (0, 0) tells which picture is shown.
QPixmap Filled(Qt::GlobalColor c)
{
    QPixmap pm(4, 4);
    pm.fill(c);
    return pm;
}
} // namespace

TEST(TrayClicks, ASingleClickArrivesAfterTheDoubleClickTimeAndADoubleClickAlone)
{
    Tray t;
    int clicks = 0, doubles = 0;
    t.icon.OnClick = [&] { ++clicks; };
    t.icon.OnDblClick = [&] { ++doubles; };

    // A trigger is held back for the double-click time; the wait allows the interval plus 2 s.
    t.icon.Activated(ITrayBackend::Activation::Trigger);
    EXPECT_EQ(clicks, 0) << "not before the double-click time";
    ASSERT_TRUE(bwtest::WaitFor([&] { return clicks == 1; }, t.icon.ClickInterval() + 2000));
    // Waiting another full interval shows the one trigger gave exactly one click.
    QTest::qWait(t.icon.ClickInterval() + 50);
    EXPECT_EQ(clicks, 1);

    t.icon.Activated(ITrayBackend::Activation::Trigger);
    // A double click within the interval cancels the single click still pending from the trigger.
    t.icon.Activated(ITrayBackend::Activation::DoubleClick);
    EXPECT_EQ(doubles, 1);
    QTest::qWait(t.icon.ClickInterval() + 100);
    EXPECT_EQ(clicks, 1) << "a double click is no single click";
}

TEST(TrayTexts, HintAndBalloonAreCutToTheirFields)
{
    Tray t;
    t.icon.SetHint(QString(200, 'h'));
    // The backend gets the hint cut to 127 characters, while Hint() keeps all 200.
    EXPECT_EQ(t.fake->toolTip, QString(127, 'h'));
    EXPECT_EQ(t.icon.Hint().size(), 200);
    t.icon.ShowBalloonHint(QString(300, 'b'), QString(100, 't'), 5000, TBalloonFlags::bfWarning);
    ASSERT_EQ(t.fake->balloons.size(), 1);
    // Balloon text is cut to 255 characters and the title to 63.
    EXPECT_EQ(t.fake->balloons[0].text, QString(255, 'b'));
    EXPECT_EQ(t.fake->balloons[0].title, QString(63, 't'));
    EXPECT_EQ(t.fake->balloons[0].icon, ITrayBackend::MessageIcon::Warning);
    EXPECT_EQ(t.fake->balloons[0].timeout, 5000);
}

TEST(TrayTexts, BalloonTextsStayPlainWhereTheServiceReadsMarkup)
{
    const QString text = QStringLiteral("Object /save/<b>x</b> & co is clean");
    // With false the text passes unchanged; with true the markup characters <, > and & are
    // escaped.
    EXPECT_EQ(PlainBalloonText(text, false), text);
    EXPECT_EQ(PlainBalloonText(text, true), "Object /save/&lt;b&gt;x&lt;/b&gt; &amp; co is clean");
}

TEST(TrayTexts, HintShowsTheTitleAndBothSpeeds)
{
    // The title line is kept, the leading "D:" and "U:" labels become "Down Speed:" and "Up
    // Speed:", and lines are joined with CRLF.
    EXPECT_EQ(TrayHintText("Brambleworth 1.2.3.4", "D: 1.00 KB/s", "U: 2.00 KB/s"),
              "Brambleworth 1.2.3.4\r\nDown Speed: 1.00 KB/s\r\nUp Speed: 2.00 KB/s");
}

TEST(TrayState, VisibilityRefusalsRaiseTheirTexts)
{
    Tray t;
    t.fake->refuseAdd = true;
    try {
        t.icon.SetVisible(true);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), "Cannot create shell notification icon");
    }
    // A refused add leaves the icon reported as not visible.
    EXPECT_FALSE(t.icon.Visible());
    t.fake->refuseAdd = false;
    t.icon.SetVisible(true);
    EXPECT_TRUE(t.fake->shown);
    t.fake->refuseRemove = true;
    try {
        t.icon.SetVisible(false);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), "Cannot remove shell notification icon");
    }
    // Cleared before the tray is destroyed at the end of the test.
    t.fake->refuseRemove = false;
}

TEST(TrayState, AnimationCyclesOnlyWhileVisible)
{
    Tray t;
    t.icon.SetIcons({QIcon(Filled(Qt::red)), QIcon(Filled(Qt::green)), QIcon(Filled(Qt::blue))});
    t.icon.SetAnimate(true);
    // Animation switched on while hidden does not run until the icon is shown.
    EXPECT_FALSE(t.icon.AnimationRunning());
    t.icon.SetVisible(true);
    EXPECT_TRUE(t.icon.AnimationRunning());
    QList<int> seen{t.icon.IconIndex()};
    for (int i = 0; i < 3; ++i) {
        t.icon.DoOnAnimate();
        seen << t.icon.IconIndex();
    }
    // Three steps from index 0 pass through 1 and 2 and wrap back to 0.
    EXPECT_EQ(seen, (QList<int>{0, 1, 2, 0}));
    t.icon.SetVisible(false);
    EXPECT_FALSE(t.icon.AnimationRunning());
}

TEST(HotImage, ShowsTheHotPictureWhileHoveredAndKeepsAPictureSetMeanwhile)
{
    THotImage image;
    // A new image has the 40×20 default size.
    EXPECT_EQ(image.size(), QSize(40, 20));
    image.SetPicture(Filled(Qt::red));
    image.SetPictureHot(Filled(Qt::green));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);

    QCoreApplication::sendEvent(&image, &enter);
    EXPECT_EQ(image.Picture().toImage().pixel(0, 0), QColor(Qt::green).rgb());
    QCoreApplication::sendEvent(&image, &leave);
    EXPECT_EQ(image.Picture().toImage().pixel(0, 0), QColor(Qt::red).rgb());

    QCoreApplication::sendEvent(&image, &enter);
    image.SetPicture(Filled(Qt::blue)); // changed while hovered
    // The picture was set while hovered: after leaving, the shown picture is still red and blue is
    // held as the hot picture.
    QCoreApplication::sendEvent(&image, &leave);
    EXPECT_EQ(image.Picture().toImage().pixel(0, 0), QColor(Qt::red).rgb());
    EXPECT_EQ(image.PictureHot().toImage().pixel(0, 0), QColor(Qt::blue).rgb());
}
