// The configuration wizard: pages, the fixed default engine, group boxes,
// and what it writes to the store when it ends.
#include "ErrorLogUnit.h"
#include "ItemStyleOption.h"
#include "Registry.h"
#include "TestSupport.h"
#include "WizardFormUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Builds one entry per DeviceCount slot, named "Device i", with only entries 2 and 8 checked; the
// tests below expect nine devices to be stored while the device group lists eight, so entry 8 is
// the one never shown.
QVector<TWizardDevice> Devices()
{
    QVector<TWizardDevice> d;
    for (int i = 0; i < TWizardForm::DeviceCount; ++i)
        d.append({QStringLiteral("Device %1").arg(i), i == 8 || i == 2});
    return d;
}

// QString::arg fills only %1, so "%s" stays literal in every search URL, e.g. entry 3 gets
// "/s?q=%s&n=3"; entries 14, 15 and 16 start unchecked, and entry 1 takes whatever the caller
// passes so the tests can show the form overriding it.
QVector<TWizardEngine> Engines(bool entry1Checked = false)
{
    QVector<TWizardEngine> e;
    for (int i = 0; i < TWizardForm::EngineCount; ++i)
        e.append({QStringLiteral("Engine %1").arg(i), QStringLiteral("/s?q=%s&n=%1").arg(i), "+",
                  QStringLiteral("/home%1").arg(i), i != 14 && i != 15 && i != 16});
    // Set after the loop so that entry 1 ignores the general rule above.
    e[1].Checked = entry1Checked;
    return e;
}

QString Stored(const QString &key, const QString &name)
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly("Software\\Brambleworth\\" + key)) return "<missing>";
    return reg.ReadString(name).value_or("<none>");
}

bool Checked(QTreeWidgetItem *item)
{
    // Only column 0 counts, and a partially checked group box reads as not checked.
    return item->checkState(0) == Qt::Checked;
}

TEST(WizardForm, OpensOnTheEnginesPageWithItsTexts)
{
    TWizardForm form(Devices(), Engines());
    EXPECT_EQ(form.windowTitle(), "Welcome to the Brambleworth Configuration Wizard");
    EXPECT_EQ(form.cxLabel1->text(), "STEP 1 - Select your preferred Search Providers");
    EXPECT_EQ(form.ButtonNext->text(), "Next >>");
    EXPECT_FALSE(form.ButtonBack->isEnabled());
    // One top-level item per engine group; groups are addressed by index 0 to 2.
    EXPECT_EQ(form.ELVEngines->topLevelItemCount(), 3);
    EXPECT_EQ(form.EngineGroupItem(1)->text(0), "Recommended Search Engines");
    EXPECT_EQ(form.EngineGroupItem(1)->childCount(), 8);
    EXPECT_EQ(form.DeviceGroupItem()->text(0), "Media Devices (under construction)");
    EXPECT_EQ(form.DeviceGroupItem()->childCount(), 8);
    // Next then Back returns to page 0, where Back must be disabled again.
    form.ButtonNextClick();
    form.ButtonBackClick();
    EXPECT_EQ(form.PageIndex(), 0);
    EXPECT_FALSE(form.ButtonBack->isEnabled());
}

TEST(WizardForm, ManageDevicesOpensOnThePageOfDevices)
{
    // Made on the heap because Done closes the window and the form deletes itself; the QPointer
    // becomes null at deletion, which WaitFor polls.
    auto *form = new TWizardForm(Devices(), Engines());
    QPointer<TWizardForm> alive(form);
    form->ShowOnDevicesPage();
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_EQ(form->ButtonNext->text(), "Done >>");
    EXPECT_TRUE(form->ButtonBack->isEnabled());
    EXPECT_EQ(form->cxLabel1->text(), "STEP 2 - Select your preferred Media Conversion");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    form->ButtonNextClick(); // Done closes the stay-on-top window
    EXPECT_TRUE(bwtest::WaitFor([&] { return alive.isNull(); }));
    // The global accessor must also forget the form once it is deleted.
    EXPECT_EQ(WizardForm(), nullptr);
}

TEST(WizardForm, EntryOneIsOnWhateverWasStoredOrClicked)
{
    // Entry 1 is passed unchecked, yet it shows checked and disabled, and neither a direct uncheck
    // nor its group's uncheck turns it off.
    TWizardForm form(Devices(), Engines(false));
    QTreeWidgetItem *entry1 = form.EngineItem(1);
    EXPECT_TRUE(Checked(entry1));
    EXPECT_FALSE(entry1->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(form.Engines().at(1).Checked);
    entry1->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(Checked(entry1));
    form.EngineGroupItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(Checked(entry1));
    // Entry 2 sits in the same group as entry 1 and does follow the group box.
    EXPECT_FALSE(Checked(form.EngineItem(2)));
    EXPECT_TRUE(form.Engines().at(1).Checked);
}

TEST(WizardForm, GroupBoxesFollowTheirItemsAndSetThem)
{
    TWizardForm form(Devices(), Engines());
    QTreeWidgetItem *additional = form.EngineGroupItem(2); // entries 13-16, only 13 on
    ASSERT_TRUE(Checked(additional));
    // With entry 13 off, none of entries 13 to 16 is on, so the group box clears too.
    form.EngineItem(13)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(Checked(additional));
    EXPECT_FALSE(form.Engines().at(13).Checked);

    // Checking the group box sets every child item and the data returned by Engines().
    additional->setCheckState(0, Qt::Checked);
    for (int entry = 13; entry <= 16; ++entry) {
        EXPECT_TRUE(Checked(form.EngineItem(entry))) << entry;
        EXPECT_TRUE(form.Engines().at(entry).Checked) << entry;
    }
    form.DeviceGroupItem()->setCheckState(0, Qt::Unchecked);
    for (int d = 0; d < 8; ++d)
        EXPECT_FALSE(form.Devices().at(d).Checked) << d;
    EXPECT_TRUE(form.Devices().at(8).Checked); // never listed, never changed
}

// A real click, on the box or on the caption, turns a device once.
TEST(WizardForm, AClickOnTheBoxOrTheCaptionTurnsTheDeviceOnce)
{
    TWizardForm form(Devices(), Engines());
    // Shown and moved to the devices page so the tree has real geometry for mouse clicks.
    form.show();
    form.ButtonNextClick();
    QTreeWidget *list = form.ELVDevices;
    // Row 0 under top-level row 0, the first device inside the device group.
    const QModelIndex index = list->model()->index(0, 0, list->model()->index(0, 0));
    ASSERT_EQ(list->itemFromIndex(index), form.DeviceItem(0));
    // The style option lets subElementRect return the same check box and text rects the style
    // paints.
    const QStyleOptionViewItem option = bwtest::ItemStyleOption(list, index);
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    const QRect text = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
    ASSERT_TRUE(box.isValid());
    const struct
    {
        const char *where;
        QPoint at;
    } clicks[] = {{"box", box.center()}, {"caption", text.center()}, {"box", box.center()}};
    bool expected = Checked(form.DeviceItem(0));
    for (const auto &c : clicks) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, c.at);
        expected = !expected;
        EXPECT_EQ(Checked(form.DeviceItem(0)), expected) << c.where;
        EXPECT_EQ(form.Devices().at(0).Checked, expected) << c.where;
    }
}

TEST(WizardForm, DoneWritesExactlyTheNineDevicesAndSeventeenEnginesThenAsksForBothRebuildsInOrder)
{
    QStringList calls;
    QVector<bool> devices, engines;
    {
        TWizardForm *form = NewWizardForm(nullptr, Devices(), Engines(false));
        ASSERT_NE(form, nullptr);
        // A second wizard cannot be created while the first still exists.
        EXPECT_EQ(NewWizardForm(nullptr, Devices(), Engines()), nullptr);
        QObject::connect(form, &TWizardForm::rebuildDevices, [&](const QVector<bool> &c) {
            calls << "devices";
            devices = c;
        });
        QObject::connect(form, &TWizardForm::refillEngines, [&](const QVector<bool> &c) {
            calls << "engines";
            engines = c;
        });
        // Queued so the clicks run from the event loop after the page is shown: the first Next
        // moves to the devices page, the second is Done.
        QTimer::singleShot(0, form, [form] {
            form->ButtonNextClick();
            form->ButtonNextClick();
        });
        form->ShowOnEnginesPage();
    }
    EXPECT_TRUE(bwtest::WaitFor([] { return WizardForm() == nullptr; }));
    EXPECT_EQ(calls, QStringList({"devices", "engines"}));
    ASSERT_EQ(devices.size(), 9);
    ASSERT_EQ(engines.size(), 17);
    // Engine 1 arrives true although Engines(false) passed it unchecked.
    EXPECT_TRUE(engines.at(1));
    EXPECT_TRUE(devices.at(8));

    TRegistry reg;
    for (int i = 0; i < 9; ++i) {
        // %.2d pads to two digits, e.g. "Devices\\02"; the key after the last entry must not
        // exist.
        const QString key = QString::asprintf("Devices\\%.2d", i);
        EXPECT_EQ(Stored(key, "Name"), QStringLiteral("Device %1").arg(i));
        EXPECT_EQ(Stored(key, "Checked"), i == 8 || i == 2 ? "1" : "0") << i;
    }
    EXPECT_FALSE(reg.KeyExists("Software\\Brambleworth\\Devices\\09"));
    for (int i = 0; i < 17; ++i) {
        const QString key = QString::asprintf("Engines\\%.2d", i);
        EXPECT_EQ(Stored(key, "Name"), QStringLiteral("Engine %1").arg(i));
        EXPECT_EQ(Stored(key, "SearchUrl"), QStringLiteral("/s?q=%s&n=%1").arg(i));
        EXPECT_EQ(Stored(key, "Sep"), "+");
        EXPECT_EQ(Stored(key, "Url"), QStringLiteral("/home%1").arg(i));
        // Engine 1 is stored as "1" too, matching the forced check.
        EXPECT_EQ(Stored(key, "Checked"), i == 14 || i == 15 || i == 16 ? "0" : "1") << i;
    }
    EXPECT_FALSE(reg.KeyExists("Software\\Brambleworth\\Engines\\17"));
}

TEST(WizardForm, AStoreThatCannotBeWrittenIsLoggedAndTheRebuildsStillCome)
{
    // A folder where the store's file belongs: no write can replace it.
    const QString store = TRegistry::StoreFile(RegistryRoot::CurrentUser);
    // With the file removed, a directory is created at its path.
    QFile::remove(store);
    ASSERT_TRUE(QDir().mkpath(store));
    int rebuilds = 0;
    {
        TWizardForm form(Devices(), Engines());
        QObject::connect(&form, &TWizardForm::rebuildDevices, [&] { ++rebuilds; });
        QObject::connect(&form, &TWizardForm::refillEngines, [&] { ++rebuilds; });
        // Kept off because the form lives on the stack and must be destroyed only when its scope
        // ends.
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.reject();
    }
    // Counted after the scope: both rebuild signals must still arrive although the store could not
    // be written.
    EXPECT_EQ(rebuilds, 2);
    QFile log(ErrorLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log line names FormDestroy, and it is checked only after the form's scope has ended.
    EXPECT_TRUE(log.readAll().contains("[TWizardForm.FormDestroy] the store could not be written"));
}

} // namespace
