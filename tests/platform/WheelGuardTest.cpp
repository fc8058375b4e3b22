// The wheel over an editor that has not been clicked scrolls the page around
// it and leaves the editor's value; a focused editor takes the wheel.
#include "WheelGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// One notch down over the middle of w, as the window system delivers it.
void Wheel(QWidget *w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

int ValueOf(QWidget *w)
{
    if (auto *spin = qobject_cast<QSpinBox *>(w)) return spin->value();
    if (auto *combo = qobject_cast<QComboBox *>(w)) return combo->currentIndex();
    return static_cast<QSlider *>(w)->value();
}

} // namespace

TEST(WheelGuard, UnfocusedEditorsLeaveTheWheelToThePageFocusedOnesTakeIt)
{
    WheelGuard::Install();
    WheelGuard::Install(); // once is enough; a second call changes nothing

    QScrollArea area;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *spin = new QSpinBox;
    spin->setRange(0, 100);
    spin->setValue(50);
    auto *combo = new QComboBox;
    combo->addItems({"disabled", "enabled", "forced"});
    combo->setCurrentIndex(1);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 20);
    slider->setValue(10);
    auto *scrollBar = new QScrollBar(Qt::Horizontal); // a scroll bar is what the wheel is for
    scrollBar->setRange(0, 100);
    scrollBar->setValue(50);
    for (QWidget *w : {static_cast<QWidget *>(spin), static_cast<QWidget *>(combo),
                       static_cast<QWidget *>(slider), static_cast<QWidget *>(scrollBar)}) {
        column->addWidget(w);
        column->addSpacing(600);
    }
    area.setWidget(page);
    area.resize(300, 400);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));

    for (QWidget *editor :
         {static_cast<QWidget *>(spin), static_cast<QWidget *>(combo), static_cast<QWidget *>(slider)}) {
        SCOPED_TRACE(editor->metaObject()->className());
        EXPECT_TRUE(WheelGuard::Guards(editor));
        EXPECT_EQ(editor->focusPolicy(), Qt::StrongFocus) << "a wheel turn would give it the focus";
        area.ensureWidgetVisible(editor, 0, 50);
        area.setFocus();
        const int value = ValueOf(editor);
        const int scrolled = area.verticalScrollBar()->value();
        Wheel(editor);
        EXPECT_EQ(ValueOf(editor), value) << "the wheel changed an editor without the focus";
        EXPECT_GT(area.verticalScrollBar()->value(), scrolled) << "the page did not scroll";

        editor->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(editor->hasFocus());
        Wheel(editor);
        EXPECT_NE(ValueOf(editor), value) << "a focused editor ignored the wheel";
    }

    EXPECT_FALSE(WheelGuard::Guards(scrollBar));
    area.ensureWidgetVisible(scrollBar, 0, 50);
    area.setFocus();
    Wheel(scrollBar);
    EXPECT_NE(scrollBar->value(), 50) << "a scroll bar takes the wheel without the focus";
}
