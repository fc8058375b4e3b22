#pragma once
// Web search from the search boxes: the engine selector, the two search boxes
// (the ribbon's item and the navigation panel's box), "Go!", the engine menu
// and the search window. A search sends the chosen engine's address, with
// each query word encoded, to the browser through Navigate.
#include "SearchEngineTable.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>

class QAction;
class QActionGroup;
class QComboBox;
class QMenu;
class QWidget;
class TSearchComboBox;

class TWebSearch : public QObject
{
    Q_OBJECT

public:
    // The controls are made with widgetParent as their parent; the window
    // places them.
    explicit TWebSearch(QWidget *widgetParent);

    // The text the search boxes show while they hold no query.
    static constexpr const char *Placeholder = "Search Here";

    // Entries 0 to 16 are searched; their Checked flags fill the selector.
    TSearchTable Table = DefaultSearchTable();
    // The trimmed text of whichever box had the last key released.
    QString SearchBoxText;
    // Sends the browser to an address (NavigateTab).
    std::function<void(const QString &url, bool showInternetTab)> Navigate;

    QComboBox *cxComboBoxEngine = nullptr;
    TSearchComboBox *cxComboBoxSearch = nullptr;
    TSearchComboBox *cxBarEditItemSearch = nullptr;
    QAction *dxBarButtonSearch = nullptr;
    QAction *dxBarLargeButtonEngines = nullptr;
    QMenu *dxBarPopupMenuEngines = nullptr;
    std::array<QAction *, WebEngineCount> EngineButtons{};

    void WebSearch(const QString &query, bool showInternetTab);
    void WMRefillEngines();

    // Handlers.
    void cxBarEditItemSearchEnter();
    void cxBarEditItemSearchExit();
    void cxBarEditItemSearchKeyDown();
    void cxBarEditItemSearchChange(const QString &value);
    void cxComboBoxSearchEnter();
    void cxComboBoxSearchExit();
    void cxComboBoxSearchKeyDown();
    void cxComboBoxSearchClick(int index);
    void cxComboBox1PropertiesInitPopup();
    void dxBarButtonSearchClick();
    void dxBarPopupMenuEnginesPopup();
    void dxBarButtonGoogleClick(QAction *button);
    // Opens the search window (modal; one at a time) centred on mainWindow.
    void hotSearchClick(QWidget *mainWindow);

signals:
    // The chosen engine has no address (its service is not configured).
    void notConfigured(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool IsValid(const QString &text);
    // Adds a new query (letter case ignored) to first's list, then to second's.
    void Remember(const QString &query, QComboBox *first, QComboBox *second);
    void BoxEnterKey(TSearchComboBox *box, TSearchComboBox *other);
    TSearchComboBox *NewSearchBox(QWidget *parent, const char *name);
};
