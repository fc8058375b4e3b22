// What a user reads off the window at a glance: a disabled control looks
// disabled in every colour scheme, every window shows the program's picture,
// and a rate reads as the torrent list writes it wherever it shows.
#include "BandwidthMgrUnit.h"
#include "CommandsFixture.h"
#include "CreateTorrentFormUnit.h"
#include "DetailPages.h"
#include "DetailsArea.h"
#include "HistoryChart.h"
#include "RibbonArea.h"
#include "RibbonSchemes.h"
#include "TorrentListModel.h"
#include "TrayArea.h"
#include "ViewsCommon.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {

// The colour most of the image has: the ground its marks stand on.
QRgb Ground(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), best = it.key();
    return best;
}

// How strongly the image's marks (text, frame, picture) stand out from its
// ground: the mean colour distance of its pixels from the ground, 0 to 1.
double Ink(const QImage &image)
{
    const QRgb ground = Ground(image);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const double dr = qRed(p) - qRed(ground), dg = qGreen(p) - qGreen(ground),
                         db = qBlue(p) - qBlue(ground);
            sum += std::sqrt(dr * dr + dg * dg + db * db) / 441.7;
        }
    return sum / std::max(1, image.width() * image.height());
}

// The middle of a picture, where a control writes its text: its frame left out.
QImage Middle(const QImage &image)
{
    const int w = image.width(), h = image.height();
    return image.copy(w / 8, h / 4, w - w / 4, h - h / 2);
}

// The widget as its window shows it, on the ground behind it.
QImage Picture(QWidget *w)
{
    QApplication::processEvents();
    QWidget *top = w->window();
    return top->grab(QRect(w->mapTo(top, QPoint(0, 0)), w->size()))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Disabled, a control shows at most this share of its enabled marks.
constexpr double Faint = 0.6;

const char *SchemeName(int scheme)
{
    return ColorSchemeAt(scheme).Name;
}

} // namespace

TEST(PlainLook, DisabledControlsLookDisabledInEveryScheme)
{
    Window w;
    w.form->resize(1280, 800);
    w.form->show();
    QApplication::processEvents();
    TRibbonWidget &ribbon = w.form->Ribbon().Widget();
    ribbon.SetCurrentTab(TRibbonWidget::TabHome);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_EtchDisabledText), 0)
        << "disabled texts are drawn twice, offset: they look blurred";

    for (int scheme = 0; scheme < ColorSchemeCount; ++scheme) {
        ribbon.ChooseColorScheme(scheme);
        QApplication::processEvents();

        // The ribbon's commands: caption and picture fade.
        int buttons = 0;
        for (TRibbonGroup *group : ribbon.Groups(TRibbonWidget::TabHome))
            for (QToolButton *b : group->Buttons()) {
                QAction *a = b->defaultAction();
                if (!a || !b->isVisible()) continue;
                const bool was = a->isEnabled();
                a->setEnabled(true);
                const double on = Ink(Picture(b));
                a->setEnabled(false);
                const double off = Ink(Picture(b));
                a->setEnabled(was);
                EXPECT_LT(off, on * Faint) << SchemeName(scheme) << ": " << a->objectName().toStdString();
                ++buttons;
            }
        EXPECT_GT(buttons, 5) << SchemeName(scheme);

        // The common controls, as the options page and the dialogs show them.
        QWidget page;
        page.setWindowTitle(QStringLiteral("page"));
        auto *row = new QHBoxLayout(&page);
        auto *field = new QLineEdit(QStringLiteral("proxy.example"));
        auto *emptyField = new QLineEdit;
        auto *spin = new QSpinBox;
        spin->setValue(8080);
        auto *radio = new QRadioButton(QStringLiteral("Medium"));
        radio->setChecked(true);
        auto *check = new QCheckBox(QStringLiteral("Enable"));
        check->setChecked(true);
        auto *push = new QPushButton(QStringLiteral("Browse"));
        const QList<QWidget *> controls{field, emptyField, spin, radio, check, push};
        for (QWidget *c : controls)
            row->addWidget(c);
        page.resize(900, 60);
        page.show();
        QApplication::processEvents();
        for (QWidget *c : controls) {
            const QImage on = Picture(c);
            c->setEnabled(false);
            const QImage off = Picture(c);
            c->setEnabled(true);
            const std::string what = std::string(SchemeName(scheme)) + ": " + c->metaObject()->className();
            if (c == emptyField) {
                // An empty field has only its ground: disabled, it takes the window's.
                EXPECT_NE(Ground(off), Ground(on)) << what;
                EXPECT_EQ(QColor(Ground(off)), page.palette().color(QPalette::Active, QPalette::Window))
                    << what;
                continue;
            }
            EXPECT_LT(Ink(Middle(off)), Ink(Middle(on)) * Faint) << what;
        }

        // Menu items: a disabled one is fainter, and drawn once.
        QMenu menu;
        QAction *enabled = menu.addAction(QStringLiteral("Set Upload Limit"));
        QAction *disabled = menu.addAction(QStringLiteral("Set Upload Limit"));
        disabled->setEnabled(false);
        menu.ensurePolished();
        menu.adjustSize();
        const QImage shot = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage on = shot.copy(menu.actionGeometry(enabled));
        const QImage off = shot.copy(menu.actionGeometry(disabled));
        EXPECT_LT(Ink(Middle(off)), Ink(Middle(on)) * Faint) << SchemeName(scheme) << ": menu item";
    }
}

TEST(PlainLook, EveryWindowShowsTheProgramsPicture)
{
    Window w;
    const QImage own = TTrayArea::ApplicationIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(own.isNull());
    auto showsOwn = [&](const QWidget *window) {
        const QImage shown = window->windowIcon().pixmap(32, 32).toImage();
        return !shown.isNull() && shown.convertToFormat(own.format()) == own;
    };
    EXPECT_TRUE(showsOwn(w.form.get())) << "the main window";

    // The create-torrent window, made without a parent.
    w.form->SessionTimer().start(60000);
    w.Action("dxBarLargeButtonCreateTorrent")->trigger();
    w.form->SessionTimer().stop();
    int created = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<TCreateTorrentForm *>(top) && top->isVisible()) {
            ++created;
            EXPECT_TRUE(showsOwn(top)) << "the create-torrent window";
        }
    EXPECT_EQ(created, 1);
    CloseCreateTorrentForm();

    // The scheduler, a modal window of its own.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        TBandwidthMgrForm *scheduler = TBandwidthMgrForm::Instance();
        if (!scheduler) return;
        seen = true;
        EXPECT_TRUE(showsOwn(scheduler)) << "the scheduler";
        scheduler->reject();
    });
    w.Action("dxBarLargeButtonBandwidthScheduler")->trigger();
    EXPECT_TRUE(seen) << "the scheduler did not open";
}

TEST(PlainLook, RatesReadAsTheListWritesThem)
{
    Window w;
    auto *statusDown = w.form->findChild<QToolButton *>("dxBarStaticD");
    auto *statusUp = w.form->findChild<QToolButton *>("dxBarStaticU");
    ASSERT_TRUE(statusDown && statusUp);
    TDetailPages *pages = w.Pages();
    pages->ShowPage(TDetailPages::PageSession);
    pages->ShowSessionLevel(true);

    const struct
    {
        double down, up; // bytes per second
        const char *downText, *upText;
    } cases[] = {
        {300100000, 512000, "D: 286.20 MB/s", "U: 500.00 KB/s"},
        {1536, 0, "D: 1.50 KB/s", "U: 0.00 KB/s"},
        {1048576, 2097152, "D: 1.00 MB/s", "U: 2.00 MB/s"},
    };
    TTorrentStatusRec rec = Status();
    rec.state = 3;
    TorrentRecordData *row = w.AddPlain('a', &rec);
    for (const auto &c : cases) {
        rec.download_payload_rate = float(c.down);
        rec.upload_payload_rate = float(c.up);
        row->SetStatus(rec);
        // As a status reply does: the row is told changed.
        w.form->List().TorrentModel().TorrentChanged(row->Hash());
        w.Deliver(new TGetChangedStatus({}), WM_CHANGEDSTATUS);
        // The list's own cells, the status bar, the gauges and the tray tip.
        EXPECT_EQ(QStringLiteral("D: ") + FormatRate(c.down) + QStringLiteral("/s"),
                  QString::fromLatin1(c.downText));
        EXPECT_EQ(statusDown->text().toStdString(), c.downText);
        EXPECT_EQ(statusUp->text().toStdString(), c.upText);
        EXPECT_EQ(pages->DownGauge().Caption.toStdString(), c.downText);
        EXPECT_EQ(pages->UpGauge().Caption.toStdString(), c.upText);
        EXPECT_EQ(w.Action("dxBarProgressItemDownSpeed")->text().toStdString(), c.downText);
    }

    // The session chart's rate axis, at the first case's top.
    HistoryChart *chart = pages->SessionChart();
    ASSERT_NE(chart, nullptr);
    chart->Rebuild();
    QCategoryAxis *axis = nullptr;
    for (QAbstractAxis *a : chart->chart()->axes(Qt::Vertical))
        if (auto *category = qobject_cast<QCategoryAxis *>(a)) axis = category;
    ASSERT_NE(axis, nullptr) << "the rate axis prints bare numbers";
    const QStringList labels = axis->categoriesLabels();
    ASSERT_FALSE(labels.isEmpty());
    for (const QString &label : labels)
        EXPECT_TRUE(label.endsWith(QLatin1String(" KB/s")) || label.endsWith(QLatin1String(" MB/s")))
            << label.toStdString();
    // The highest tick, a fifth below the top: the largest sample (300100000
    // bytes/s) and a tenth of room.
    EXPECT_EQ(labels.last(), FormatRate(300100000 * 1.1 * 4 / 5) + QStringLiteral("/s"));
    EXPECT_EQ(axis->titleText(), "MB/s");
}
