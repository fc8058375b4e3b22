// Web search from the search boxes: addresses, the engine selector and menu,
// and the rules of the two boxes and "Go!".
#include "Registry.h"
#include "SearchDlgUnit.h"
#include "VendorService.h"
#include "WebSearchUnit.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// Each test starts with the vendor service at port 2 and a Host of port 1 written for every engine
// key from 1 to SearchTableCount - 1, named with two zero-padded digits (i = 3 gives
// "Engines\03"). An expected address then shows by its port whether the vendor or another engine
// built it.
class WebSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VendorService::SetRoot("http://127.0.0.1:2"));
        for (int i = 1; i < SearchTableCount; ++i) {
            TRegistry reg(RegistryRoot::CurrentUser);
            ASSERT_TRUE(reg.OpenKey(
                QStringLiteral("Software\\Brambleworth\\Engines\\%1").arg(i, 2, 10, QChar('0')), true));
            reg.WriteString("Host", "http://127.0.0.1:1");
        }
        search = std::make_unique<TWebSearch>(&window);
        // Navigate records each address instead of loading it, and every search in these tests
        // must ask for the tab to be shown.
        search->Navigate = [this](const QString &url, bool show) {
            visited << url;
            EXPECT_TRUE(show);
        };
    }
    // On a non-editable combo box, setCurrentText picks the item with that text. A name that is
    // not listed leaves the selection as it was.
    void Select(const QString &name) { search->cxComboBoxEngine->setCurrentText(name); }

    QWidget window;
    std::unique_ptr<TWebSearch> search;
    QStringList visited;
};
} // namespace

TEST_F(WebSearchTest, AddressesHoldEachWordEncoded)
{
    // The same query, "  ubuntu   iso  ", goes to each engine. Its edge spaces are dropped and its
    // inner run of spaces is joined as each engine's address needs: "+" for Brambleworth and
    // Google, "%20" for Bing, and "-" inside a path for TorrentFly.
    const std::pair<const char *, const char *> cases[] = {
        {"Brambleworth", "http://127.0.0.1:2/search/v3/search.php?search=ubuntu+iso"},
        {"Bing", "http://127.0.0.1:1/search?q=ubuntu%20iso%20torrent"},
        {"TorrentFly", "http://127.0.0.1:1/torrents/ubuntu-iso.html"},
        {"Google", "http://127.0.0.1:1/search?q=filetype:torrent&q=ubuntu+iso"},
    };
    for (const auto &[engine, url] : cases) {
        Select(QString::fromLatin1(engine));
        visited.clear();
        search->WebSearch("  ubuntu   iso  ", true);
        EXPECT_EQ(visited, QStringList{QString::fromLatin1(url)}) << engine;
    }
    // A query cannot add parameters or cut the address.
    Select("Brambleworth");
    visited.clear();
    // "&", "=", "#" and "%" come out as %26, %3D, %23 and %25, so the query can neither start a
    // parameter or fragment nor end the address early.
    search->WebSearch("a&b=c #d 50%", true);
    EXPECT_EQ(visited, QStringList{"http://127.0.0.1:2/search/v3/search.php?search=a%26b%3Dc+%23d+50%25"});
    visited.clear();
    // A blank query opens the vendor's search root rather than an empty search.
    search->WebSearch("   ", true);
    EXPECT_EQ(visited, QStringList{"http://127.0.0.1:2/search/v3/"});
}

TEST_F(WebSearchTest, TheVendorsEngineWithoutAServiceSaysSo)
{
    // An empty root means there is no vendor service: the search emits notConfigured once and
    // navigates nowhere.
    ASSERT_TRUE(VendorService::SetRoot(""));
    QStringList said;
    QObject::connect(search.get(), &TWebSearch::notConfigured, [&said](const QString &t) { said << t; });
    search->WebSearch("x", true);
    EXPECT_TRUE(visited.isEmpty());
    EXPECT_EQ(said.size(), 1);
}

TEST_F(WebSearchTest, RefillListsTheCheckedEnginesAndNoneSearchesNothing)
{
    // Unchecking engines 0, 2 and 3 leaves Google and Ask first, WebEngineCount - 3 items, and the
    // first one selected. The list therefore follows table order and skips unchecked rows.
    for (int i : {0, 2, 3})
        search->Table[size_t(i)].Checked = false;
    search->WMRefillEngines();
    ASSERT_GE(search->cxComboBoxEngine->count(), 2);
    EXPECT_EQ(search->cxComboBoxEngine->itemText(0), "Google");
    EXPECT_EQ(search->cxComboBoxEngine->itemText(1), "Ask");
    EXPECT_EQ(search->cxComboBoxEngine->count(), WebEngineCount - 3);
    EXPECT_EQ(search->cxComboBoxEngine->currentIndex(), 0);

    // With no engine checked the selector is empty, and no search, even an empty one, navigates.
    for (TSearchTableRec &e : search->Table)
        e.Checked = false;
    search->WMRefillEngines();
    EXPECT_EQ(search->cxComboBoxEngine->count(), 0);
    search->WebSearch("x", true);
    search->WebSearch("", true);
    EXPECT_TRUE(visited.isEmpty());
}

TEST_F(WebSearchTest, EngineMenuShowsCheckedEnginesAndOnlySelects)
{
    // With engine 3 unchecked and Ask selected, every menu button but 3 is visible and only button
    // 4 is checked, so Ask is row 4. Triggering button 14 only selects TorrentFly and searches
    // nothing.
    search->Table[3].Checked = false;
    search->WMRefillEngines();
    Select("Ask");
    search->dxBarPopupMenuEnginesPopup();
    for (int i = 0; i < WebEngineCount; ++i) {
        EXPECT_EQ(search->EngineButtons[size_t(i)]->isVisible(), i != 3) << i;
        EXPECT_EQ(search->EngineButtons[size_t(i)]->isChecked(), i == 4) << i;
    }
    search->EngineButtons[14]->trigger();
    EXPECT_EQ(search->cxComboBoxEngine->currentText(), "TorrentFly");
    EXPECT_TRUE(visited.isEmpty());
}

TEST_F(WebSearchTest, SearchBoxesRememberQueriesOnceAndGoSearchesWhatWasTyped)
{
    Select("TorrentFly");
    TSearchComboBox *panel = search->cxComboBoxSearch;
    TSearchComboBox *ribbon = search->cxBarEditItemSearch;

    // "foo" sent from the panel and "Foo" from the ribbon differ only in case. Each box ends with
    // one remembered entry while both searches navigate. The panel then shows the placeholder and
    // SearchBoxText is cleared.
    panel->setEditText("foo");
    search->cxComboBoxSearchKeyDown();
    ribbon->setEditText("Foo");
    search->cxBarEditItemSearchKeyDown();
    EXPECT_EQ(panel->count(), 1);
    EXPECT_EQ(ribbon->count(), 1);
    EXPECT_EQ(visited.size(), 2);
    EXPECT_EQ(panel->currentText(), TWebSearch::Placeholder);
    EXPECT_TRUE(search->SearchBoxText.isEmpty());

    // Typed and left unsent: "Go!" searches it.
    visited.clear();
    // Enter, setting SearchBoxText, then Exit stands for text typed in the ribbon and left unsent.
    // "Go!" searches it as bar-baz.html, and the panel remembers it at index 1.
    ribbon->setFocus();
    search->cxBarEditItemSearchEnter();
    search->SearchBoxText = "bar baz";
    search->cxBarEditItemSearchExit();
    search->dxBarButtonSearch->trigger();
    EXPECT_EQ(visited, QStringList{"http://127.0.0.1:1/torrents/bar-baz.html"});
    EXPECT_EQ(panel->findText("bar baz"), 1);

    // The placeholder or an empty text picked in the panel's box opens the home page.
    visited.clear();
    // A click with no item (-1) on the placeholder or on blank text opens TorrentFly's home, port
    // 1's root, once each.
    panel->setEditText(TWebSearch::Placeholder);
    search->cxComboBoxSearchClick(-1);
    panel->setEditText("  ");
    search->cxComboBoxSearchClick(-1);
    EXPECT_EQ(visited, QStringList({"http://127.0.0.1:1/", "http://127.0.0.1:1/"}));
    // An empty ribbon item does nothing.
    visited.clear();
    // A ribbon change to blank text or to the placeholder navigates nowhere.
    search->cxBarEditItemSearchChange("  ");
    search->cxBarEditItemSearchChange(TWebSearch::Placeholder);
    EXPECT_TRUE(visited.isEmpty());
}
