// The session settings panel: every control bound to its property, the
// ranges, the two presets, the decimal and address fields.
#include "BWFPSessionUnit.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QMetaProperty>
#include <QSpinBox>
#include <QTest>
#include <climits>
#include <gtest/gtest.h>

namespace {
using TKind = TEasyTaskPanelForm4::TKind;

QVariant Read(const TSessionSettingsObj &obj, const char *property)
{
    return obj.property(property);
}

void Store(TSessionSettingsObj &obj, const char *property, const QVariant &value)
{
    ASSERT_TRUE(obj.setProperty(property, value)) << property;
}

TEST(SessionPanel, EveryEngineSettingHasItsControlAndTheDefaultPresetIsTheObjectDefault)
{
    TSessionSettingsObj defaults;
    const QMetaObject *meta = defaults.metaObject();
    QStringList covered;
    for (const auto &s : TEasyTaskPanelForm4::Settings()) {
        SCOPED_TRACE(s.property);
        const QMetaProperty prop = meta->property(meta->indexOfProperty(s.property));
        ASSERT_TRUE(prop.isValid());
        EXPECT_DOUBLE_EQ(float(prop.read(&defaults).toDouble()), float(s.preset0));
        covered << s.property;
    }
    covered << "ResetIndex"
            << "user_agent"
            << "announce_ip"
            << "peer_tos";
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        EXPECT_TRUE(covered.contains(meta->property(i).name())) << meta->property(i).name();

    TEasyTaskPanelForm4 panel(&defaults);
    EXPECT_EQ(panel.GroupBox1->title(),
              "Do not modify settings unless you know what you are doing (settings will be "
              "applied at next program startup...)");
    EXPECT_EQ(panel.ControlFor("max_outstanding_disk_bytes_per_connection")->objectName(), "SpinEdit31");
    EXPECT_EQ(panel.ControlFor("rate_limit_ip_overhead")->objectName(), "CheckBox1");
    EXPECT_EQ(panel.ControlFor("peer_turnover")->objectName(), "MaskEdit1");
}

TEST(SessionPanel, EachControlShowsItsPropertyClampedAndWritesChangesBack)
{
    TSessionSettingsObj obj;
    TEasyTaskPanelForm4 panel(&obj);
    for (const auto &s : TEasyTaskPanelForm4::Settings()) {
        SCOPED_TRACE(s.property);
        QWidget *control = panel.ControlFor(s.property);
        ASSERT_NE(control, nullptr);
        switch (s.kind) {
        case TKind::Spin: {
            auto *spin = qobject_cast<QSpinBox *>(control);
            ASSERT_NE(spin, nullptr);
            EXPECT_EQ(spin->minimum(), s.min);
            EXPECT_EQ(spin->maximum(), s.max);
            EXPECT_EQ(spin->singleStep(), s.step);
            if (s.max < INT_MAX) {
                Store(obj, s.property, s.max + 1);
                panel.RefreshControls();
                EXPECT_EQ(spin->value(), s.max);
            }
            if (s.min > INT_MIN) {
                Store(obj, s.property, s.min - 1);
                panel.RefreshControls();
                EXPECT_EQ(spin->value(), s.min);
                EXPECT_EQ(Read(obj, s.property).toInt(), s.min - 1) << "a refresh writes nothing";
            }
            spin->setValue(s.min == INT_MIN ? 4096 : s.min + s.step);
            EXPECT_EQ(Read(obj, s.property).toInt(), spin->value());
            break;
        }
        case TKind::Check: {
            auto *check = qobject_cast<QCheckBox *>(control);
            ASSERT_NE(check, nullptr);
            EXPECT_EQ(check->text(), s.label);
            for (int stored : {0, 1}) {
                Store(obj, s.property, stored);
                panel.RefreshControls();
                EXPECT_EQ(check->isChecked(), stored == 1);
                check->click();
                EXPECT_EQ(Read(obj, s.property).toInt(), 1 - stored);
            }
            break;
        }
        case TKind::Decimal:
        case TKind::SmallDecimal: {
            auto *edit = qobject_cast<QLineEdit *>(control);
            ASSERT_NE(edit, nullptr);
            const bool small = s.kind == TKind::SmallDecimal;
            Store(obj, s.property, small ? 0.125f : 4.5f);
            panel.RefreshControls();
            EXPECT_EQ(edit->text(), small ? "0.1250" : "4.5");
            edit->setText(small ? "0.5" : "9.9");
            EXPECT_FLOAT_EQ(Read(obj, s.property).toFloat(), small ? 0.5f : 9.9f);
            // Emptied, the field stores its fallback.
            edit->clear();
            EXPECT_FLOAT_EQ(Read(obj, s.property).toFloat(), s.fallback);
            break;
        }
        }
    }
}

TEST(SessionPanel, DecimalFieldsAcceptOnlyTheirMaskAndReadAPointInAnyLocale)
{
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TSessionSettingsObj obj;
    TEasyTaskPanelForm4 panel(&obj);
    auto *ratio = qobject_cast<QLineEdit *>(panel.ControlFor("share_ratio_limit"));
    auto *turnover = qobject_cast<QLineEdit *>(panel.ControlFor("peer_turnover"));
    EXPECT_EQ(ratio->text(), "2.0");
    EXPECT_EQ(turnover->text(), "0.0200");
    ratio->clear();
    QTest::keyClicks(ratio, "3.57x,");
    EXPECT_EQ(ratio->text(), "3.5");
    EXPECT_FLOAT_EQ(obj.share_ratio_limit, 3.5f);
    turnover->clear();
    QTest::keyClicks(turnover, "1");
    EXPECT_EQ(turnover->text(), "");
    QTest::keyClicks(turnover, "0.05");
    EXPECT_FLOAT_EQ(obj.peer_turnover, 0.05f);
    QLocale::setDefault(old);
}

TEST(SessionPanel, TheOptimizedPresetChangesItsEighteenValuesAndIsRemembered)
{
    TSessionSettingsObj obj;
    obj.announce_ip = "10.0.0.1";
    obj.peer_tos = 32;
    obj.user_agent = "agent";
    obj.seed_time_limit = 3600;
    TEasyTaskPanelForm4 panel(&obj);
    EXPECT_EQ(panel.ComboBox1->itemText(0), "Reset all settings using libtorrent default");
    EXPECT_EQ(panel.ComboBox1->itemText(1), "Reset all settings using optimized preset");
    panel.ComboBox1->setCurrentIndex(1);
    panel.ComboBox1CloseUp();

    const TSessionSettingsObj defaults;
    const QMetaObject *meta = obj.metaObject();
    QStringList changed;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (p.read(&obj) != p.read(&defaults)) changed << p.name();
    }
    changed.sort();
    QStringList expected = {"tracker_completion_timeout", "tracker_receive_timeout",
                            "tracker_maximum_response_length", "piece_timeout", "request_timeout",
                            "max_out_request_queue", "urlseed_timeout", "urlseed_wait_retry",
                            "connection_speed", "inactivity_timeout", "num_want", "initial_picker_threshold",
                            "max_outstanding_disk_bytes_per_connection", "handshake_timeout", "cache_size",
                            "max_peerlist_size", "min_announce_interval", "prioritize_partial_pieces",
                            // Not presets' business, or the preset's list item:
                            "ResetIndex", "peer_tos", "user_agent"};
    expected.sort();
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(obj.ResetIndex, 1);
    EXPECT_EQ(obj.tracker_maximum_response_length, 2097152);
    EXPECT_EQ(obj.max_outstanding_disk_bytes_per_connection, 1048576);
    EXPECT_EQ(obj.connection_speed, 30) << "0 would stop every outgoing connection";
    EXPECT_EQ(obj.prioritize_partial_pieces, 1);
    EXPECT_EQ(obj.seed_time_limit, 86400);
    EXPECT_EQ(obj.announce_ip, "");
    EXPECT_EQ(obj.peer_tos, 32);
    EXPECT_EQ(obj.user_agent, "agent");

    // Shown again, the list shows the preset chosen; picking that preset
    // again applies it again.
    obj.num_want = 1000;
    TEasyTaskPanelForm4 again(&obj);
    EXPECT_EQ(again.ComboBox1->currentIndex(), 1);
    again.ComboBox1CloseUp();
    EXPECT_EQ(obj.num_want, 300);

    again.ComboBox1->setCurrentIndex(0);
    again.ComboBox1CloseUp();
    EXPECT_EQ(obj.ResetIndex, 0);
    for (const auto &s : TEasyTaskPanelForm4::Settings())
        EXPECT_EQ(obj.property(s.property), defaults.property(s.property)) << s.property;
    EXPECT_EQ(obj.seed_time_limit, 86400);
}

TEST(SessionPanel, ABoundedFieldCorrectsTypedValuesToItsRange)
{
    TSessionSettingsObj obj;
    TEasyTaskPanelForm4 panel(&obj);
    auto *disk = qobject_cast<QSpinBox *>(panel.ControlFor("max_outstanding_disk_bytes_per_connection"));
    disk->selectAll();
    QTest::keyClicks(disk, "20");
    disk->interpretText();
    EXPECT_EQ(disk->value(), 65536);
    disk->selectAll();
    QTest::keyClicks(disk, "1048576");
    disk->interpretText();
    EXPECT_EQ(disk->value(), 1048576);
    EXPECT_EQ(obj.max_outstanding_disk_bytes_per_connection, 1048576);
}

TEST(SessionPanel, AnnounceIpTakesAddressCharactersOnlyAndUserAgentIsShownOnly)
{
    TSessionSettingsObj obj;
    obj.announce_ip = "10.0.0.1";
    obj.user_agent = "Brambleworth/1.2.3.4 libtorrent/0.14.12.0";
    TEasyTaskPanelForm4 panel(&obj);
    EXPECT_EQ(panel.Edit2->text(), "10.0.0.1");
    EXPECT_EQ(panel.Edit1->text(), obj.user_agent);
    EXPECT_FALSE(panel.Edit1->isEnabled());
    panel.Edit2->clear();
    QTest::keyClicks(panel.Edit2, "x::AB.1 g");
    EXPECT_EQ(panel.Edit2->text(), "::ab.1");
    EXPECT_EQ(obj.announce_ip, "::ab.1");
    EXPECT_EQ(obj.user_agent, "Brambleworth/1.2.3.4 libtorrent/0.14.12.0");
}

TEST(SessionPanel, PeerTosIsShownAndEnteredAsItsByteValue)
{
    TSessionSettingsObj obj;
    obj.peer_tos = 0x20;
    TEasyTaskPanelForm4 panel(&obj);
    EXPECT_EQ(panel.Edit3->value(), 32);
    EXPECT_EQ(panel.Edit3->maximum(), 255);
    panel.Edit3->setValue(184);
    EXPECT_EQ(obj.peer_tos, 184);
    panel.Edit3->setValue(0);
    EXPECT_EQ(obj.peer_tos, 0);
}

} // namespace

namespace {
TEST(SessionPanel, ClosingThePresetListWithoutAChoiceAppliesNothing)
{
    TSessionSettingsObj obj;
    obj.ResetIndex = 1;
    TEasyTaskPanelForm4 panel(&obj);
    panel.show();
    obj.cache_size = 4096;
    obj.connection_speed = 77;
    panel.ComboBox1->showPopup();
    ASSERT_TRUE(bwtest::WaitFor([&] { return panel.ComboBox1->view()->isVisible(); }));
    panel.ComboBox1->hidePopup();
    ASSERT_TRUE(bwtest::WaitFor([&] { return !panel.ComboBox1->view()->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(obj.cache_size, 4096);
    EXPECT_EQ(obj.connection_speed, 77);
    EXPECT_EQ(obj.ResetIndex, 1);
}

TEST(SessionPanel, PickingAPresetFromTheListAppliesIt)
{
    TSessionSettingsObj obj;
    TEasyTaskPanelForm4 panel(&obj);
    panel.show();
    obj.connection_speed = 77;
    panel.ComboBox1->showPopup();
    ASSERT_TRUE(bwtest::WaitFor([&] { return panel.ComboBox1->view()->isVisible(); }));
    QAbstractItemView *view = panel.ComboBox1->view();
    const QModelIndex optimized = view->model()->index(1, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(optimized).center());
    ASSERT_TRUE(bwtest::WaitFor([&] { return obj.ResetIndex == 1; }));
    EXPECT_EQ(obj.cache_size, 1024);
    EXPECT_EQ(obj.connection_speed, 30);
    EXPECT_EQ(qobject_cast<QSpinBox *>(panel.ControlFor("connection_speed"))->value(), 30);
}
} // namespace
