// The frame around the ribbon: the status bar's hint panel, the full-screen
// layout, the collapsible splitters, colour schemes and the language.
#include "LanguageUnit.h"
#include "LayoutMode.h"
#include "Registry.h"
#include "RibbonLanguage.h"
#include "RibbonSchemes.h"
#include "RibbonStatusBar.h"
#include "RibbonWidget.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Reads the Language value from the application's key, opened read-only. A key that cannot be
// opened and a missing value both give an empty QString, which the tests treat as nothing stored.
QString StoredLanguage()
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly("Software\\Brambleworth")) return {};
    return reg.ReadString("Language").value_or(QString());
}

TEST(RibbonStatusBar, HintPanelTakesWhatTheFixedPanelsLeave)
{
    // Worked numbers: 1000 minus 130+265+265 leaves 340, and the expected hint width is 324. 1000
    // minus 130 leaves 870, and the expected width is 854. So HintPanelWidth takes a further 16
    // off in both cases.
    EXPECT_EQ(TRibbonStatusBar::HintPanelWidth(1000, {130, 265, 265}), 324);
    EXPECT_EQ(TRibbonStatusBar::HintPanelWidth(1000, {130}), 854);

    // The live bar must agree with the static calculation. Panel 0 is the hint panel, and panels 1
    // to 3 carry the fixed widths 130, 265 and 265 in that order.
    TRibbonStatusBar bar;
    bar.resize(1000, 24);
    bar.show();
    // Showing and resizing are laid out through the event loop, so events are processed before any
    // width is read.
    QApplication::processEvents();
    EXPECT_EQ(bar.PanelWidth(0), 324);
    EXPECT_EQ(bar.PanelWidth(1), 130);
    EXPECT_EQ(bar.PanelWidth(2), 265);
    EXPECT_EQ(bar.PanelWidth(3), 265);
    bar.resize(1200, 24);
    QApplication::processEvents();
    // Only the hint panel absorbs the extra 200 pixels: 324 plus 200 gives 524, while the fixed
    // panels keep their widths.
    EXPECT_EQ(bar.PanelWidth(0), 524);
}

// Builds a window that owns a two-pane splitter, a collapser tying the navigation pane to
// navAction, a ribbon, and the label whose tooltip the layout mode switches. TLayoutMode receives
// the ribbon, the collapser and that label.
struct FullScreenFixture : ::testing::Test
{
    FullScreenFixture()
    {
        splitter = new QSplitter(Qt::Horizontal, &window);
        nav = new QLabel("navigation", splitter);
        client = new QLabel("client", splitter);
        splitter->addWidget(nav);
        splitter->addWidget(client);
        splitter->resize(800, 400);
        // 200 is the open navigation width that a return from full screen must restore when the
        // pane started open.
        splitter->setSizes({200, 600});
        navAction = new QAction("actSplitterNavBar", &window);
        collapser = new TSplitterCollapser(splitter, nav, SplitterNavBar, navAction);
        ribbon = new TRibbonWidget(&window);
        hot = new QLabel("full screen", &window);
        // mode is declared after window, so it is destroyed first and never outlives the widgets
        // it points to.
        mode = std::make_unique<TLayoutMode>(ribbon, collapser, hot);
        window.resize(800, 600);
        window.show();
        // Processing events lets the shown window settle its layout before a test reads sizes.
        QApplication::processEvents();
    }
    QWidget window;
    QSplitter *splitter = nullptr;
    QLabel *nav = nullptr;
    QLabel *client = nullptr;
    QAction *navAction = nullptr;
    TSplitterCollapser *collapser = nullptr;
    TRibbonWidget *ribbon = nullptr;
    QLabel *hot = nullptr;
    std::unique_ptr<TLayoutMode> mode;
};

TEST_F(FullScreenFixture, OneToggleClosesTheNavigationPaneWithoutTouchingItsAction)
{
    // The spy is installed before the toggle, so any afterClose emitted during it would be
    // counted.
    QSignalSpy closed(collapser, &TSplitterCollapser::afterClose);
    mode->Toggle();
    EXPECT_TRUE(mode->FullScreenLayout());
    // Full screen shrinks the pane to 0 yet leaves navAction unchecked and emits no afterClose, so
    // it does not go through the collapser's own close path.
    EXPECT_EQ(splitter->sizes().at(0), 0);
    EXPECT_FALSE(ribbon->TabGroupsVisible());
    EXPECT_TRUE(ribbon->MinimizedAction()->isChecked());
    EXPECT_FALSE(navAction->isChecked());
    EXPECT_EQ(closed.size(), 0);
    EXPECT_EQ(hot->toolTip(), "Original size.");
}

TEST_F(FullScreenFixture, TwoTogglesReturnToTheNormalLayout)
{
    // The second pass starts from the normal layout the first pass returned to, then closes the
    // pane through its action before toggling.
    for (bool navClosedBefore : {false, true}) {
        if (navClosedBefore) navAction->trigger();
        // This is read after any trigger, so the action's state must survive the round trip
        // whatever it was.
        const bool actionBefore = navAction->isChecked();
        // An open pane comes back as wide as it was; a closed one at its reopen size.
        const int sizeBefore = navClosedBefore ? 150 : splitter->sizes().at(0);
        mode->Toggle();
        mode->Toggle();
        EXPECT_FALSE(mode->FullScreenLayout());
        EXPECT_EQ(splitter->sizes().at(0), sizeBefore) << navClosedBefore;
        EXPECT_TRUE(ribbon->TabGroupsVisible());
        EXPECT_FALSE(ribbon->MinimizedAction()->isChecked());
        EXPECT_EQ(navAction->isChecked(), actionBefore);
        EXPECT_EQ(hot->toolTip(), "Full Screen.");
    }
}

TEST_F(FullScreenFixture, SplitterActionMeansClosedAndReopensAtItsSize)
{
    QSignalSpy closed(collapser, &TSplitterCollapser::afterClose);
    QSignalSpy opened(collapser, &TSplitterCollapser::afterOpen);
    // A checked splitter action means the pane is closed: the first trigger closes it to width 0,
    // and the second reopens it.
    navAction->trigger();
    EXPECT_TRUE(collapser->IsClosed());
    EXPECT_EQ(splitter->sizes().at(0), 0);
    EXPECT_EQ(closed.size(), 1);
    navAction->trigger();
    EXPECT_FALSE(collapser->IsClosed());
    // Reopening gives 150, not the 200 the fixture set.
    EXPECT_EQ(splitter->sizes().at(0), 150);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(navAction->isChecked());
}

TEST(RibbonSchemes, EachButtonAppliesItsSchemeAndReportsItsIndex)
{
    TRibbonWidget ribbon;
    // Before any button is pressed, the ribbon reports the default scheme.
    EXPECT_EQ(ribbon.ColorSchemeIndex(), DefaultColorSchemeIndex);
    QSignalSpy chosen(&ribbon, &TRibbonWidget::colorSchemeChosen);
    // The order 0, 2, 1 makes each trigger change the scheme, and it leaves scheme 1 applied for
    // the checks at the end.
    for (int index : {0, 2, 1}) {
        ribbon.SchemeAction(index)->trigger();
        EXPECT_EQ(ribbon.ColorSchemeIndex(), index);
        EXPECT_EQ(AppliedColorSchemeIndex(), index);
        // Applying a scheme sets the application-wide palette, so its Window colour must equal the
        // table entry for that index.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), ColorSchemeAt(index).Window);
        EXPECT_EQ(chosen.last().at(0).toInt(), index);
    }
    // Looking up the name "silver" gives index 2.
    EXPECT_EQ(ColorSchemeIndexOf("silver"), 2);
    // An unknown name returns false and leaves the last applied scheme, 1, in place.
    EXPECT_FALSE(ApplyColorScheme("Purple"));
    EXPECT_EQ(AppliedColorSchemeIndex(), 1);
}

TEST(RibbonLanguage, ChoosingTheSameEntryChangesNothing)
{
    QWidget main;
    // The window carries language tag 0 through the property.
    main.setProperty(RibbonLanguage::TagProperty, 0);
    // When the new index equals the current one, the call returns false and writes nothing, so no
    // Language value is stored.
    EXPECT_FALSE(RibbonLanguage::ChooseLanguage(0, 0));
    EXPECT_TRUE(StoredLanguage().isEmpty());
}

TEST(RibbonLanguage, FrenchIsStoredAndReachesEveryWindowOnce)
{
    QWidget main, other, third;
    main.show();
    other.show();
    // Choosing 1 while the current index is 0 reports a change.
    EXPECT_TRUE(RibbonLanguage::ChooseLanguage(1, 0));
    EXPECT_EQ(StoredLanguage(), "fr");
    // Every top-level widget gets index 1, whether shown or not; third has no parent, so it counts
    // too.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(RibbonLanguage::WindowLanguageIndex(w), 1);
    EXPECT_EQ(RibbonLanguage::WindowLanguageIndex(&third), 1);
    // The window now carries 1: the same choice again is no change.
    EXPECT_FALSE(RibbonLanguage::ChooseLanguage(1, RibbonLanguage::WindowLanguageIndex(&main)));
}

TEST(RibbonLanguage, CodesForEveryIndex)
{
    const char *codes[] = {"en", "fr", "de", "es"};
    // Indices 0 to 3 map to these codes in order, and each SetLanguage writes its code.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(RibbonLanguage::SetLanguage(i));
        EXPECT_EQ(StoredLanguage(), codes[i]);
    }
    // An index outside the table falls back to the code of index 0.
    EXPECT_EQ(RibbonLanguage::LanguageCode(7), "en");
}

TEST(RibbonLanguage, ListCaptionAndEntriesFollowTheLanguage)
{
    TLanguageList list;
    QSignalSpy chosen(&list, &TLanguageList::chosen);
    // Translating to index 1 changes both the caption and the entry texts.
    list.Translate(1);
    EXPECT_EQ(list.text(), "Langue");
    EXPECT_EQ(list.Entry(2)->text(), LanguageText(13, 1));
    // Triggering an entry emits chosen once with its index and records that index as Chosen.
    list.Entry(3)->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 3);
    EXPECT_EQ(list.Chosen(), 3);
}

} // namespace

namespace {

TEST(Splitters, DraggingBelowTheMinimumClosesAndReopeningRestoresTheSize)
{
    // Each case pairs a splitter spec with an orientation and says whether the pane is the first
    // widget, so the pane is tried on both sides of the handle.
    const struct
    {
        TSplitterSpec spec;
        Qt::Orientation orientation;
        bool paneFirst;
    } cases[] = {{SplitterNavBar, Qt::Horizontal, true},
                 {SplitterSearch, Qt::Vertical, true},
                 {SplitterTorrents, Qt::Vertical, false}};
    for (const auto &c : cases) {
        QSplitter splitter(c.orientation);
        auto *pane = new QLabel("pane");
        auto *other = new QLabel("other");
        splitter.addWidget(c.paneFirst ? pane : other);
        splitter.addWidget(c.paneFirst ? other : pane);
        splitter.resize(800, 800);
        splitter.show();
        QAction action(c.spec.ActionName);
        TSplitterCollapser collapser(&splitter, pane, c.spec, &action);
        // The index is 0 or 1 depending on paneFirst. With exactly two widgets, 1 - index is
        // always the other one.
        const int index = splitter.indexOf(pane);
        QList<int> sizes = splitter.sizes();
        // The pane is set one pixel below its minimum, and the other widget takes the rest of the
        // 800.
        sizes[index] = c.spec.MinimumSize - 1;
        sizes[1 - index] = 800 - sizes[index];
        splitter.setSizes(sizes);
        // setSizes does not emit splitterMoved, so the signal is emitted by hand as a drag of the
        // only handle, index 1.
        emit splitter.splitterMoved(c.spec.MinimumSize - 1, 1);
        EXPECT_TRUE(collapser.IsClosed()) << c.spec.ActionName;
        EXPECT_TRUE(action.isChecked()) << c.spec.ActionName;
        EXPECT_EQ(splitter.sizes().at(index), 0) << c.spec.ActionName;
        // Open restores the spec's reopen size and unchecks the action.
        collapser.Open();
        EXPECT_EQ(splitter.sizes().at(index), c.spec.ReopenSize) << c.spec.ActionName;
        EXPECT_FALSE(action.isChecked()) << c.spec.ActionName;

        // Closed, a pane dragged out short of its minimum stays shut; past it, it opens.
        collapser.Close();
        for (int size : {c.spec.MinimumSize - 1, c.spec.MinimumSize + 10}) {
            sizes[index] = size;
            sizes[1 - index] = 800 - size;
            splitter.setSizes(sizes);
            const int placed = splitter.sizes().at(index); // the handle takes its share
            emit splitter.splitterMoved(size, 1);
            // Only sizes at or above the minimum open the pane: MinimumSize - 1 stays shut, and
            // MinimumSize + 10 opens at the size the splitter placed.
            const bool opens = size >= c.spec.MinimumSize;
            EXPECT_EQ(collapser.IsClosed(), !opens) << c.spec.ActionName << " at " << size;
            EXPECT_EQ(action.isChecked(), !opens) << c.spec.ActionName << " at " << size;
            EXPECT_EQ(splitter.sizes().at(index), opens ? placed : 0) << c.spec.ActionName << " at " << size;
        }
    }
}

} // namespace
