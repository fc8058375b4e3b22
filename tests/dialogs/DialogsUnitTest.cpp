// The placement of a dialog over its parent window.
#include "DialogsUnit.h"

#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

TEST(DialogsUnit, CenteredPlacementStaysOnTheParentsScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize form(400, 300);
    struct Case
    {
        QRect parent;
        QPoint expected;
    } cases[] = {
        {QRect(560, 240, 800, 600), QPoint(760, 390)},   // centred
        {QRect(1700, 100, 800, 600), QPoint(1500, 250)}, // right edge: 20 px inside
        {QRect(-700, -600, 800, 600), QPoint(20, 20)},   // left/top edge
        {QRect(100, 900, 200, 400), QPoint(0, 760)},     // bottom edge
    };
    for (const Case &c : cases)
        EXPECT_EQ(CenteredRect(c.parent, form, screen).topLeft(), c.expected) << c.parent.x();
    // A second monitor to the right keeps the dialog on that monitor.
    EXPECT_EQ(CenteredRect(QRect(3500, 100, 800, 600), form, QRect(1920, 0, 1920, 1080)).topLeft(),
              QPoint(3420, 250));
}

// Centring keeps a window's own size (the guide opens at its reading size),
// grown only for content that needs more; a window given no size takes the
// size its content asks for.
TEST(DialogsUnit, CentringKeepsAGivenSizeAndShowsTheWholeContent)
{
    QWidget parent;
    parent.setGeometry(100, 100, 1000, 800);
    QWidget sized(nullptr, Qt::Window);
    sized.resize(760, 640);
    CenterFormOn(&parent, &sized);
    EXPECT_EQ(sized.size(), QSize(760, 640));

    QWidget small(nullptr, Qt::Window);
    small.resize(100, 80);
    auto *big = new QWidget(&small);
    big->setMinimumSize(400, 300);
    auto *layout = new QVBoxLayout(&small);
    layout->addWidget(big);
    CenterFormOn(&parent, &small);
    EXPECT_GE(small.width(), 400);
    EXPECT_GE(small.height(), 300);

    QWidget unsized(nullptr, Qt::Window);
    auto *content = new QWidget(&unsized);
    content->setMinimumSize(320, 200);
    (new QVBoxLayout(&unsized))->addWidget(content);
    CenterFormOn(&parent, &unsized);
    EXPECT_EQ(unsized.size(), unsized.sizeHint());
}
