// The placement of a dialog over its parent window.
#include "DialogsUnit.h"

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
