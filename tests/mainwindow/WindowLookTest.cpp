// What a user sees of the whole window: a picture on every command in each
// colour scheme, the room the torrent list gets, texts that read in every
// scheme, and pictures of every tab and scheme with torrents listed.
#include "AboutUnit.h"
#include "AddFromUrlUnit.h"
#include "AddRSSFeedUnit.h"
#include "AssociateUnit.h"
#include "CommandsFixture.h"
#include "DetailPages.h"
#include "DialogArt.h"
#include "DialogsUnit.h"
#include "DownloadFormUnit.h"
#include "FeedbackFormUnit.h"
#include "GlobalUnit.h"
#include "HelpViewerUnit.h"
#include "HistoryChart.h"
#include "HistoryModels.h"
#include "ImageLists.h"
#include "ItemStyleOption.h"
#include "MsgDlgUnit.h"
#include "NameOrPathFormUnit.h"
#include "NavBarArea.h"
#include "NavigationBar.h"
#include "RibbonArea.h"
#include "RibbonSchemes.h"
#include "SearchDlgUnit.h"
#include "ViewsCommon.h"
#include "WizardFormUnit.h"

#include <QAbstractAxis>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionToolButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

// Built as Qt builds the balloon it draws itself where the desktop has no
// notification service: labels made and measured before the balloon becomes
// their parent, its pale yellow set last. The style sheet finds it by name.
class QBalloonTip : public QWidget
{
    Q_OBJECT
public:
    QBalloonTip() : QWidget(nullptr, Qt::ToolTip)
    {
        Title = new QLabel(QStringLiteral("Download Speed"));
        Message = new QLabel(QStringLiteral("Download: 0.00 KB/s"));
        Message->sizeHint();
        auto *layout = new QGridLayout;
        layout->addWidget(Title, 0, 0);
        layout->addWidget(Message, 1, 0);
        setLayout(layout);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0xff, 0xff, 0xe1));
        pal.setColor(QPalette::WindowText, Qt::black);
        setPalette(pal);
    }
    QLabel *Title;
    QLabel *Message;
};

using namespace commandstest;

namespace {

using Tab = TRibbonWidget::Tab;

// One turn of the event loop, the deletions it does included.
void Settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct LookWindow : Window
{
    LookWindow() { Global().SetTerminating(false); }
    TRibbonWidget &Ribbon() const { return form->Ribbon().Widget(); }
    void ShowAt(int width, int height)
    {
        form->resize(width, height);
        form->show();
        ASSERT_TRUE(bwtest::WaitFor([&] { return queued.contains("TInitializeSession"); }));
        ASSERT_TRUE(bwtest::WaitFor([&] { return form->SessionTimer().isActive(); }));
        form->SessionTimer().stop();
        QApplication::processEvents();
    }
    // Three torrents as a user sees them: one downloading, one seeding (no
    // queue place), one queued.
    void ListThree()
    {
        TTorrentStatusRec down = Status("debian-12.5.0-amd64-netinst.iso", 1, 0);
        down.state = 3;
        down.size = 658505728;
        down.progress = 0.42f;
        down.all_time_download = 276572405;
        down.download_rate = 1843200;
        down.download_payload_rate = 1800000;
        down.upload_rate = 40960;
        down.num_seeds = 12;
        down.list_seeds = 80;
        down.num_peers = 3;
        down.list_peers = 25;
        down.distributed_copies = 1.5f;
        TTorrentStatusRec seed = Status("Big Buck Bunny (1080p)", 0, -1);
        seed.state = 5;
        seed.size = 314572800;
        seed.progress = 1.0f;
        seed.all_time_download = 314572800;
        seed.all_time_upload = 1288490188;
        seed.upload_rate = 524288;
        seed.upload_payload_rate = 512000;
        TTorrentStatusRec queuedRec = Status("ubuntu-24.04-desktop-amd64.iso", 1, 1);
        queuedRec.paused = 1;
        queuedRec.size = 6114770944;
        AddPlain('a', &down);
        AddPlain('b', &seed);
        AddPlain('c', &queuedRec);
        QApplication::processEvents();
        // The session timer is stopped here, so the window's idle refresh
        // (which counts the navigation bar's filters) runs by hand.
        Pages()->IdleRefresh();
        Settle();
    }
};

// Every button of every ribbon tab shows a picture, in each scheme; so do the
// quick access toolbar, the application menu and the detail pages' tabs.
TEST(WindowLook, EveryCommandShowsAPictureInEveryScheme)
{
    LookWindow w;
    w.ShowAt(1280, 800);
    for (int scheme = 0; scheme < ColorSchemeCount; ++scheme) {
        w.Ribbon().ChooseColorScheme(scheme);
        EXPECT_EQ(ImageLists::ThemeName(), scheme == 1 ? "breeze-dark" : "breeze");
        for (int tab = 0; tab < Tab::TabCount; ++tab) {
            for (TRibbonGroup *group : w.Ribbon().Groups(tab)) {
                for (QToolButton *b : group->Buttons()) {
                    const QAction *a = b->defaultAction();
                    EXPECT_FALSE(b->icon().isNull())
                        << "tab " << tab << ": " << a->objectName().toStdString();
                    EXPECT_FALSE(b->icon().pixmap(32, 32).isNull()) << a->objectName().toStdString();
                }
            }
        }
        // Buttons of their own in the groups (the language list) too.
        for (QToolButton *b : w.Ribbon().findChildren<QToolButton *>())
            if (b->parentWidget() && qobject_cast<TRibbonGroup *>(b->parentWidget()) &&
                b->isVisibleTo(b->parentWidget()))
                EXPECT_FALSE(b->icon().isNull())
                    << b->objectName().toStdString() << " " << b->text().toStdString();
        for (QAction *a : w.Ribbon().QuickAccessBar()->actions())
            EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
        for (const char *name :
             {"dxBarLargeButtonAddTorrent", "dxBarLargeButtonAddFromUrl", "dxBarLargeButtonCreateTorrent",
              "dxBarLargeButtonOptionsMenu", "actExit", "dxBarLargeButtonSubmit", "popOpenHide", "popExit",
              "popTrayDownRate", "popTrayUpRate", "PauseSession1", "ResumeSession1"}) {
            QAction *a = w.form->findChild<QAction *>(QLatin1String(name));
            ASSERT_NE(a, nullptr) << name;
            EXPECT_FALSE(a->icon().isNull()) << name;
        }
        // Dialog buttons: the program's own dialogs and the message boxes alike.
        {
            TAboutForm about(w.form.get());
            EXPECT_FALSE(about.Button1->icon().pixmap(16, 16).isNull());
            TMsgDlgForm question(w.form.get(), "?", TMsgDlgBtn::mbYes, TMsgDlgType::mtConfirmation,
                                 MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}),
                                 30);
            for (QPushButton *b : {question.Button1, question.Button2, question.Button3})
                EXPECT_FALSE(b->icon().pixmap(16, 16).isNull()) << b->text().toStdString();
            QMessageBox box(QMessageBox::Question, "t", "?", QMessageBox::Ok | QMessageBox::Cancel,
                            w.form.get());
            for (QAbstractButton *b : box.buttons())
                EXPECT_FALSE(b->icon().pixmap(16, 16).isNull()) << b->text().toStdString();
        }
        auto *pages = w.form->findChild<QTabWidget *>("cxPageControl");
        ASSERT_NE(pages, nullptr);
        for (int p = 0; p < pages->count(); ++p)
            EXPECT_FALSE(pages->tabIcon(p).pixmap(16, 16).isNull()) << pages->tabText(p).toStdString();
    }
    // The dark variant draws light strokes, the light one dark strokes.
    auto strokeLightness = [](int scheme, LookWindow &win) {
        win.Ribbon().ChooseColorScheme(scheme);
        const QImage img = ImageLists::CommandIcon("dxBarLargeButtonUpQueue").pixmap(32, 32).toImage();
        double sum = 0;
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) > 200) sum += QColor(img.pixel(x, y)).lightnessF(), ++n;
        return n ? sum / n : -1.0;
    };
    EXPECT_GT(strokeLightness(1, w), 0.6);
    EXPECT_LT(strokeLightness(0, w), 0.4);
}

// A ribbon button with a drop-down part (the search engines) draws only its
// arrow there, on the ribbon's own colour, in every scheme.
TEST(WindowLook, RibbonDropDownPartsDrawOnlyTheirArrow)
{
    LookWindow w;
    w.ShowAt(1280, 800);
    int seen = 0;
    for (int scheme = 0; scheme < ColorSchemeCount; ++scheme) {
        w.Ribbon().ChooseColorScheme(scheme);
        w.Ribbon().SetCurrentTab(Tab::TabHome);
        Settle();
        const QImage window = w.form->grab().toImage();
        const QColor band = ColorSchemeAt(scheme).RibbonBand;
        for (QToolButton *b : w.Ribbon().findChildren<QToolButton *>()) {
            if (!b->isVisible() || b->popupMode() != QToolButton::MenuButtonPopup) continue;
            ++seen;
            QStyleOptionToolButton opt;
            opt.initFrom(b);
            opt.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
            opt.features = QStyleOptionToolButton::MenuButtonPopup;
            QRect part =
                b->style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButtonMenu, b);
            part.translate(b->mapTo(w.form.get(), QPoint(0, 0)));
            ASSERT_FALSE(part.isEmpty());
            int foreign = 0;
            for (int y = part.top(); y <= part.bottom(); ++y)
                for (int x = part.left(); x <= part.right(); ++x) {
                    const QColor c = window.pixelColor(x, y);
                    if (std::abs(c.red() - band.red()) + std::abs(c.green() - band.green()) +
                            std::abs(c.blue() - band.blue()) >
                        60)
                        ++foreign;
                }
            EXPECT_LT(foreign, part.width() * part.height() / 4)
                << ColorSchemeAt(scheme).Name << ": "
                << (b->defaultAction() ? b->defaultAction()->objectName() : b->objectName()).toStdString()
                << " " << foreign << " of " << part.width() * part.height() << " pixels";
        }
    }
    EXPECT_GT(seen, 0);
}

// The navigation bar's groups and links carry pictures.
TEST(WindowLook, NavigationBarGroupsAndLinksShowPictures)
{
    LookWindow w;
    w.ShowAt(1280, 800);
    TNavigationBar &bar = w.form->Navigation().NavBar();
    for (int g = 0; g < bar.GroupCount(); ++g) {
        const QModelIndex header = bar.model()->index(g, 0);
        QStyleOptionViewItem opt;
        opt.initFrom(&bar);
        struct Probe : TNavBarHeaderDelegate
        {
            using TNavBarHeaderDelegate::initStyleOption;
        } probe;
        probe.initStyleOption(&opt, header);
        EXPECT_FALSE(opt.icon.isNull()) << bar.GroupCaption(g).toStdString();
        for (int l = 0; l < bar.LinkCount(g); ++l) {
            QStyleOptionViewItem link;
            link.initFrom(&bar);
            probe.initStyleOption(&link, bar.model()->index(l, 0, header));
            EXPECT_FALSE(link.icon.isNull()) << bar.LinkCaption(g, l).toStdString();
        }
    }
}

// Flags come from the system's pictures by country code; an unknown code or
// a missing picture shows none.
TEST(WindowLook, CountryFlagsFromTheSystemsPictures)
{
    EXPECT_FALSE(ImageLists::CountryFlag("de").isNull());
    EXPECT_FALSE(ImageLists::CountryFlag("FR").isNull());
    EXPECT_LE(ImageLists::CountryFlag("fr").availableSizes().value(0).height(), 16);
    EXPECT_TRUE(ImageLists::CountryFlag("--").isNull());
    EXPECT_TRUE(ImageLists::CountryFlag("").isNull());
    EXPECT_TRUE(ImageLists::CountryFlag("../../etc/passwd").isNull());
    ImageLists::SetCountryFlagFolder(bwtest::TestRoot() + "/no-flags");
    EXPECT_TRUE(ImageLists::CountryFlag("nl").isNull());
    ImageLists::SetCountryFlagFolder("/usr/share/iso-flags-png-320x240");
    EXPECT_FALSE(ImageLists::CountryFlag("nl").isNull());
}

// At 1280x800 with the detail pages open the list shows at least ten rows;
// the detail pages keep their height when the window grows.
TEST(WindowLook, TheListGetsTheRoom)
{
    LookWindow w;
    w.ShowAt(1280, 800);
    for (char c = 'a'; c < 'a' + 20; ++c) {
        TTorrentStatusRec s = Status("row", 1, c - 'a');
        w.AddPlain(c, &s);
    }
    QApplication::processEvents();
    QWidget *details = w.form->findChild<QWidget *>("DetailPagesHost");
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(details->isVisible());
    EXPECT_GT(details->height(), 100);
    TorrentListView &view = w.form->List().TorrentView();
    const int rowHeight = view.visualRect(view.model()->index(0, 0)).height();
    ASSERT_GT(rowHeight, 0);
    int visible = 0;
    for (int r = 0; r < view.model()->rowCount(); ++r)
        if (view.viewport()->rect().contains(view.visualRect(view.model()->index(r, 0)))) ++visible;
    EXPECT_GE(visible, 10) << "list viewport " << view.viewport()->height() << " px, row " << rowHeight
                           << ", details " << details->height() << " (at least "
                           << details->minimumSizeHint().height() << ")";

    const int detailHeight = details->height();
    w.form->resize(1280, 950);
    QApplication::processEvents();
    EXPECT_EQ(details->height(), detailHeight);
}

// The options page fits 1280 pixels without sideways scrolling, and the
// navigation bar keeps its width while it is open.
TEST(WindowLook, TheOptionsPageFitsAndTheNavigationBarKeepsItsWidth)
{
    LookWindow w;
    w.ShowAt(1280, 800);
    QWidget *nav = w.form->findChild<QWidget *>("NavBarHost");
    ASSERT_NE(nav, nullptr);
    const int navWidth = nav->width();
    w.Ribbon().SetCurrentTab(Tab::TabSettings);
    QApplication::processEvents();
    EXPECT_EQ(nav->width(), navWidth);
    bool sawPage = false;
    for (QScrollArea *area : w.form->findChildren<QScrollArea *>()) {
        if (!area->isVisible()) continue;
        sawPage = true;
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << area->objectName().toStdString();
    }
    EXPECT_TRUE(sawPage);
    w.Ribbon().SetCurrentTab(Tab::TabHome);
    QApplication::processEvents();
    EXPECT_EQ(nav->width(), navWidth);
}

// The ground a widget's text is drawn on: its own where it fills its
// background, else that of the nearest ancestor that does.
QColor GroundOf(const QWidget *w)
{
    for (const QWidget *at = w; at; at = at->parentWidget())
        if (at->autoFillBackground() || at->isWindow())
            return at->palette().color(QPalette::Active, QPalette::Window);
    return w->palette().color(QPalette::Active, QPalette::Window);
}

// Every dialog with the dark look, shown as it opens (the download window
// only polished: shown, it would start its transfer).
std::vector<std::unique_ptr<QDialog>> DarkDialogs()
{
    static QAction always;
    std::vector<std::unique_ptr<QDialog>> all;
    all.emplace_back(new TAssociateDlg(&always));
    all.emplace_back(new TAddFromUrlForm({}));
    all.emplace_back(new TAddRSSFeedForm(nullptr, false));
    all.emplace_back(new TSearchDlgForm({}));
    all.emplace_back(new TFeedbackForm);
    all.emplace_back(new TAboutForm);
    all.emplace_back(new TNameOrPathForm);
    all.emplace_back(new TDownloadForm(nullptr, QStringLiteral("http://127.0.0.1:9/setup.exe"),
                                       QStringLiteral("Downloading the update")));
    for (auto &dlg : all) {
        // A field added once the dialog is up takes the look too.
        auto *field = new QLineEdit(QStringLiteral("text"), dlg.get());
        field->setObjectName(QStringLiteral("addedField"));
        if (qobject_cast<TDownloadForm *>(dlg.get()))
            dlg->ensurePolished();
        else
            dlg->show();
    }
    Settle();
    return all;
}

// Every text a dark dialog shows reads on what it is drawn on: labels, box
// titles, check boxes and radio buttons on the dialog's ground, buttons on
// their face, fields on their own ground. Disabled controls are left out, as
// WCAG leaves them.
template <typename Expect>
void ExpectDarkDialogReads(QDialog &dlg, const std::string &scheme, Expect &&expectReadable)
{
    int texts = 0;
    for (QWidget *child : dlg.findChildren<QWidget *>()) {
        if (!child->isVisibleTo(&dlg) || !child->isEnabled()) continue;
        const QPalette cp = child->palette();
        QString text;
        QColor fg, bg;
        if (auto *label = qobject_cast<QLabel *>(child)) {
            text = label->text();
            fg = cp.color(QPalette::Active, label->foregroundRole());
            bg = GroundOf(label);
        } else if (auto *box = qobject_cast<QGroupBox *>(child)) {
            text = box->title();
            fg = cp.color(QPalette::Active, QPalette::WindowText);
            bg = GroundOf(box);
        } else if (qobject_cast<QCheckBox *>(child) || qobject_cast<QRadioButton *>(child)) {
            text = static_cast<QAbstractButton *>(child)->text();
            fg = cp.color(QPalette::Active, QPalette::WindowText);
            bg = GroundOf(child);
        } else if (auto *button = qobject_cast<QAbstractButton *>(child)) {
            text = button->text();
            fg = cp.color(QPalette::Active, QPalette::ButtonText);
            bg = cp.color(QPalette::Active, QPalette::Button);
        } else if (auto *edit = qobject_cast<QLineEdit *>(child)) {
            text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            fg = cp.color(QPalette::Active, QPalette::Text);
            bg = cp.color(QPalette::Active, QPalette::Base);
        } else if (qobject_cast<QPlainTextEdit *>(child) || qobject_cast<QTextEdit *>(child) ||
                   qobject_cast<QComboBox *>(child)) {
            text = QStringLiteral("field");
            fg = cp.color(QPalette::Active, QPalette::Text);
            bg = cp.color(QPalette::Active, QPalette::Base);
        }
        if (text.trimmed().isEmpty()) continue;
        ++texts;
        const std::string what = scheme + ", " + dlg.metaObject()->className() + " " +
                                 child->metaObject()->className() + " \"" + text.left(30).toStdString() +
                                 "\"";
        expectReadable(fg, bg, what.c_str());
    }
    EXPECT_GT(texts, 1) << dlg.metaObject()->className();
}

// WCAG's ratio of at least 4.5:1 for the texts of every scheme, taken from
// the palette and style sheet in force and the views' own colour choices.
TEST(WindowLook, TextsReadInEveryScheme)
{
    LookWindow w;
    w.ShowAt(1280, 800);
    w.ListThree();
    w.Ribbon().ChooseColorScheme(0);
    Settle();
    // Dark dialogs left open while the scheme changes under them.
    const std::vector<std::unique_ptr<QDialog>> openSinceFirst = DarkDialogs();
    for (int scheme = 0; scheme < ColorSchemeCount; ++scheme) {
        w.Ribbon().ChooseColorScheme(scheme);
        QApplication::processEvents();
        const QPalette p = QApplication::palette();
        const std::string name = ColorSchemeAt(scheme).Name;
        auto expectReadable = [&](const QColor &fg, const QColor &bg, const char *what) {
            EXPECT_GE(ContrastRatio(fg, bg), 4.5) << name << ": " << what << " " << fg.name().toStdString()
                                                  << " on " << bg.name().toStdString();
        };
        expectReadable(p.color(QPalette::WindowText), p.color(QPalette::Window), "window text");
        expectReadable(p.color(QPalette::Text), p.color(QPalette::Base), "text");
        expectReadable(p.color(QPalette::ButtonText), p.color(QPalette::Button), "button text");
        expectReadable(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight), "selection");
        expectReadable(p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase), "tool tip");

        // A tool tip as it shows, over a ribbon button.
        {
            QToolButton *button = w.Ribbon().Groups(Tab::TabHome).first()->Buttons().first();
            QToolTip::showText(button->mapToGlobal(QPoint(4, 4)), QStringLiteral("tip"), button);
            QWidget *tip = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
            ASSERT_NE(tip, nullptr);
            expectReadable(tip->palette().color(tip->foregroundRole()),
                           tip->palette().color(tip->backgroundRole()), "shown tool tip");
            QToolTip::hideText();
        }
        // Qt's own balloon, where no notification service draws it.
        {
            QBalloonTip balloon;
            balloon.show();
            QApplication::processEvents();
            const QColor back = balloon.palette().color(QPalette::Window);
            for (QLabel *label : {balloon.Title, balloon.Message})
                expectReadable(label->palette().color(label->foregroundRole()), back, "balloon");
        }
        // The help guide's links on its page, visited or not.
        {
            THelpWindow help;
            const QPalette hp = help.Browser->palette();
            expectReadable(hp.color(QPalette::Link), hp.color(QPalette::Base), "help link");
            expectReadable(hp.color(QPalette::LinkVisited), hp.color(QPalette::Base), "help visited link");
            expectReadable(hp.color(QPalette::Text), hp.color(QPalette::Base), "help text");
        }

        // The wizard's device boxes, unchecked as most are at a first start:
        // the box's edge stands out from the list's ground, the names read.
        {
            QVector<TWizardDevice> devices(TWizardForm::DeviceCount);
            for (TWizardDevice &d : devices) {
                d.Name = QStringLiteral("Portable player");
                d.Checked = false;
            }
            TWizardForm wizard(devices, {});
            wizard.show();
            wizard.ButtonNextClick(); // to the devices
            Settle();
            QTreeWidget *list = wizard.ELVDevices;
            const QModelIndex index = list->indexFromItem(wizard.DeviceItem(0));
            const QStyleOptionViewItem opt = bwtest::ItemStyleOption(list, index);
            const QRect box =
                list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
            ASSERT_FALSE(box.isEmpty());
            const QImage shot = list->viewport()->grab().toImage();
            const QColor ground = list->palette().color(QPalette::Base);
            double edge = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    edge = qMax(edge, ContrastRatio(shot.pixelColor(x, y), ground));
            EXPECT_GE(edge, 3.0) << name << ": wizard check box on " << ground.name().toStdString();
            expectReadable(opt.palette.color(QPalette::Text), ground, "wizard device name");
            wizard.close();
        }

        // The dialogs of the dark look keep their own ground in every scheme,
        // those opened now and those open since the first scheme alike.
        for (auto &dlg : DarkDialogs())
            ExpectDarkDialogReads(*dlg, "opened now", expectReadable);
        for (auto &dlg : openSinceFirst)
            ExpectDarkDialogReads(*dlg, std::string("open since ") + ColorSchemeAt(0).Name, expectReadable);
        // A question over a dark dialog reads in the scheme's own colours.
        {
            TDownloadForm form(nullptr, QStringLiteral("http://127.0.0.1:9/setup.exe"));
            QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                            QStringLiteral("Do you want to install the update now?"),
                            QMessageBox::Yes | QMessageBox::No, &form);
            box.show();
            QApplication::processEvents();
            int texts = 0;
            for (QLabel *label : box.findChildren<QLabel *>()) {
                if (label->text().isEmpty() || !label->isVisibleTo(&box)) continue;
                ++texts;
                expectReadable(label->palette().color(QPalette::Active, label->foregroundRole()),
                               GroundOf(label), "question over a dark dialog");
            }
            EXPECT_EQ(texts, 1);
            box.close();
        }

        // Radio buttons: each ring stands out from its ground, on the options
        // page in the scheme's colours and in a dark dialog.
        {
            w.Ribbon().SetCurrentTab(Tab::TabSettings);
            Settle();
            QList<QRadioButton *> radios;
            for (QRadioButton *r : w.form->findChildren<QRadioButton *>())
                if (r->isVisible()) radios << r;
            TAddRSSFeedForm feed(w.form.get(), false);
            feed.show();
            Settle();
            radios << feed.cxRadioButton1 << feed.cxRadioButton2;
            ASSERT_GT(radios.size(), 2);
            for (QRadioButton *r : radios) {
                QStyleOptionButton opt;
                opt.initFrom(r);
                const QRect ring = r->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, r);
                ASSERT_FALSE(ring.isEmpty());
                const QImage shot = r->grab().toImage();
                const QColor ground = GroundOf(r);
                double edge = 0;
                for (int y = ring.top(); y <= ring.bottom(); ++y)
                    for (int x = ring.left(); x <= ring.right(); ++x)
                        edge = qMax(edge, ContrastRatio(shot.pixelColor(x, y), ground));
                EXPECT_GE(edge, 3.0) << name << ": radio button \"" << r->text().toStdString() << "\" on "
                                     << ground.name().toStdString();
            }
            w.Ribbon().SetCurrentTab(Tab::TabHome);
            Settle();
        }

        // The ribbon's captions and tabs, the checked buttons and the status
        // bar, as their widgets are polished by the style sheet.
        for (TRibbonGroup *g : w.Ribbon().Groups(Tab::TabSettings))
            for (QToolButton *b : g->Buttons()) {
                const QColor bg = b->isChecked() ? p.color(QPalette::Highlight)
                                                 : w.Ribbon().palette().color(QPalette::Window);
                const QColor fg = b->isChecked() ? ColorSchemeAt(scheme).HighlightedText
                                                 : b->palette().color(QPalette::ButtonText);
                expectReadable(fg, bg, "ribbon button");
            }
        for (QLabel *caption : w.Ribbon().findChildren<QLabel *>("RibbonGroupCaption"))
            expectReadable(caption->palette().color(QPalette::WindowText),
                           w.Ribbon().palette().color(QPalette::Window), "group caption");
        expectReadable(w.Ribbon().TabBar()->palette().color(QPalette::WindowText),
                       w.Ribbon().palette().color(QPalette::Window), "ribbon tab");

        // The list's status colours on the list's background.
        TorrentListView &view = w.form->List().TorrentView();
        for (int r = 0; r < view.model()->rowCount(); ++r)
            for (int c : {int(TorrentListModel::ColName), int(TorrentListModel::ColStatus)}) {
                QStyleOptionViewItem opt;
                opt.initFrom(view.viewport());
                opt.palette = view.palette();
                const QModelIndex i = view.model()->index(r, c);
                struct Probe : TorrentListDelegate
                {
                    using TorrentListDelegate::initStyleOption;
                } probe;
                probe.initStyleOption(&opt, i);
                expectReadable(opt.palette.color(QPalette::Text), view.palette().color(QPalette::Base),
                               "list status");
            }

        // The About box keeps its dark banner look in every scheme.
        {
            auto *about = new TAboutForm(w.form.get());
            about->show();
            QApplication::processEvents();
            const QColor back = about->palette().color(QPalette::Window);
            expectReadable(about->Label2->palette().color(QPalette::WindowText), back, "About heading");
            expectReadable(about->LabelFooter->palette().color(QPalette::WindowText), back, "About footer");
            expectReadable(about->Memo2->palette().color(QPalette::Text),
                           about->Memo2->palette().color(QPalette::Base), "About text");
            EXPECT_GE(about->width(), about->sizeHint().width());
            delete about;
        }

        // The charts' captions and legend on the chart's own background.
        for (HistoryChart *chart : {w.Pages()->SpeedChart(), w.Pages()->SessionChart()}) {
            const QBrush back = chart->chart()->backgroundBrush();
            QList<QColor> backs{back.color()};
            if (const QGradient *g = back.gradient()) {
                backs.clear();
                for (const QGradientStop &stop : g->stops())
                    backs << stop.second;
            }
            for (const QColor &bg : backs) {
                expectReadable(chart->chart()->legend()->labelColor(), bg, "chart legend");
                for (QAbstractAxis *axis : chart->chart()->axes())
                    expectReadable(axis->titleBrush().color(), bg, "chart caption");
            }
        }

        // The navigation bar: its first header band, shaded headers, links
        // and the selected link.
        TNavigationBar &bar = w.form->Navigation().NavBar();
        const auto header = TNavBarHeaderDelegate::FirstHeaderColours(bar.palette());
        expectReadable(header.text, header.top, "first header (top)");
        expectReadable(header.text, header.bottom, "first header (bottom)");
        for (int g = 1; g < bar.GroupCount(); ++g) {
            struct Probe : TNavBarHeaderDelegate
            {
                using TNavBarHeaderDelegate::initStyleOption;
            } probe;
            QStyleOptionViewItem opt;
            opt.initFrom(&bar);
            opt.palette = bar.palette();
            probe.initStyleOption(&opt, bar.model()->index(g, 0));
            const QColor bg = opt.backgroundBrush.style() != Qt::NoBrush
                                  ? opt.backgroundBrush.color()
                                  : bar.palette().color(QPalette::Base);
            expectReadable(opt.palette.color(QPalette::Text), bg, "navigation header");
        }
    }
}

// The charts' axis captions sit beside their axes, outside the plot, in
// every kind of chart, with and without samples; each reads on the chart's
// background in every scheme.
TEST(WindowLook, ChartCaptionsSitBesideTheirAxes)
{
    LookWindow w;
    w.ShowAt(1280, 800);
    TDetailPages *pages = w.Pages();
    auto captionOf = [](HistoryChart *chart, const QString &text) -> QGraphicsTextItem * {
        for (QGraphicsItem *item : chart->scene()->items())
            if (auto *t = dynamic_cast<QGraphicsTextItem *>(item); t && t->toPlainText() == text) return t;
        return nullptr;
    };
    using Kind = HistoryChart::Kind;
    for (int samples : {0, 5}) {
        if (samples) {
            for (int i = 0; i < samples; ++i) {
                TSessionData d;
                d.DownloadRate = 100.0 * i;
                d.UploadRate = 10.0 * i;
                pages->SessionHistory()->AddSample(d);
            }
        }
        for (auto [page, chart] : {std::pair{int(TDetailPages::PageSession), pages->SessionChart()},
                                   std::pair{int(TDetailPages::PageSpeed), pages->SpeedChart()}}) {
            pages->ShowPage(page);
            for (Kind kind : {Kind::Area, Kind::Bar, Kind::Column, Kind::Line}) {
                chart->SetKind(kind);
                chart->Rebuild();
                Settle();
                ASSERT_TRUE(chart->isVisible());
                const QRectF plot = chart->chart()->plotArea();
                const std::string what = QStringLiteral("page %1 kind %2, %3 samples")
                                             .arg(page)
                                             .arg(int(kind))
                                             .arg(samples)
                                             .toStdString();
                QGraphicsTextItem *time = captionOf(chart, QStringLiteral("Time elapsed"));
                QGraphicsTextItem *rate = captionOf(chart, QStringLiteral("KB/s"));
                ASSERT_NE(time, nullptr) << what;
                ASSERT_NE(rate, nullptr) << what;
                // The bar chart lies on its side: time runs up the left.
                QGraphicsTextItem *under = kind == Kind::Bar ? rate : time;
                QGraphicsTextItem *left = kind == Kind::Bar ? time : rate;
                const QRectF u = under->sceneBoundingRect(), l = left->sceneBoundingRect();
                EXPECT_TRUE(under->isVisible() && left->isVisible()) << what;
                EXPECT_GE(u.top(), plot.bottom() - 1) << what;
                EXPECT_GT(u.center().x(), plot.left()) << what;
                EXPECT_LT(u.center().x(), plot.right()) << what;
                EXPECT_LE(l.right(), plot.left() + 1) << what;
                EXPECT_GT(l.center().y(), plot.top()) << what;
                EXPECT_LT(l.center().y(), plot.bottom()) << what;
            }
            chart->SetKind(page == TDetailPages::PageSession ? Kind::Column : Kind::Line);
        }
    }
}

// One picture per tab and scheme with three torrents listed, for a look by
// eye (BW_SCREENSHOT_DIR, else the test's own folder).
TEST(WindowLook, PicturesOfEveryTabAndScheme)
{
    LookWindow w;
    w.ShowAt(1280, 800);
    w.ListThree();
    w.Select({'a'});
    QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    if (dir.isEmpty()) dir = bwtest::TestRoot() + "/screens";
    ASSERT_TRUE(QDir().mkpath(dir));
    for (int scheme = 0; scheme < ColorSchemeCount; ++scheme) {
        w.Ribbon().ChooseColorScheme(scheme);
        for (int tab = 0; tab < Tab::TabCount; ++tab) {
            w.Ribbon().SetCurrentTab(tab);
            QApplication::processEvents();
            EXPECT_TRUE(w.form->grab().save(QStringLiteral("%1/look-%2-%3-%4.png")
                                                .arg(dir, ColorSchemeAt(scheme).Name)
                                                .arg(tab)
                                                .arg(w.Ribbon().TabBar()->tabText(tab))));
        }
        // The About box as it opens, centred on the window.
        auto *about = new TAboutForm(w.form.get());
        CenterFormOn(w.form.get(), about);
        about->show();
        QApplication::processEvents();
        EXPECT_TRUE(
            about->grab().save(QStringLiteral("%1/about-%2.png").arg(dir, ColorSchemeAt(scheme).Name)));
        delete about;
    }
}

} // namespace

#include "WindowLookTest.moc"
