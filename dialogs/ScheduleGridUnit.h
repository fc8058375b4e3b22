#pragma once
// The weekly schedule grid shared by the network panel and the scheduler
// window: 24 columns (hours) by 7 rows (days, Monday first), 22 x 22 pixel
// cells filled with their state colour, or light grey while the schedule is
// off. Selecting a cell, by a click or with the arrow keys, advances its state
// once; the owner does that in its CellSelected handler.
#include "settings/SettingsObjectsUnit.h"

#include <QAbstractItemView>
#include <QColor>
#include <QString>
#include <QWidget>

#include <QComboBox>

class TScheduleGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Columns = 24;
    static constexpr int Rows = 7;
    static constexpr qint32 DisabledColor = 0xCCCCCC;

    // cellSize: the side of a square cell in pixels.
    TScheduleGrid(TSchedulerSettingsObj::TGrid *cells, int cellSize, QWidget *parent = nullptr);
    int CellSize() const { return m_cellSize; }

    // The cells shown are the owner's array; redraw after changing it.
    void SetColored(bool colored);
    bool Colored() const { return m_colored; }
    // -1, -1 when no cell is selected.
    int CurrentColumn() const { return m_col; }
    int CurrentRow() const { return m_row; }
    void ClearSelection();
    // Selects a cell as a click would (the selection is always allowed).
    void SelectCell(int column, int row);

    QSize sizeHint() const override;

signals:
    void CellSelected(int column, int row);
    // column and row of the cell under the mouse, or -1, -1 outside them.
    void MouseOverCell(int column, int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TSchedulerSettingsObj::TGrid *m_cells;
    int m_cellSize;
    bool m_colored = true;
    int m_col = -1;
    int m_row = -1;
};

// The weekly grid has one home, the scheduler settings object: both editors
// write each change through to it at once and announce it here, so the other
// editor shows it and the schedule timer, which keeps running, always follows
// the latest edit. Nothing is held back until an editor closes.
class TScheduleGridEdits : public QObject
{
    Q_OBJECT

public:
    static TScheduleGridEdits &Instance();
    // Writes cells into settings (logging under tag when they cannot be
    // written) and tells every editor but editor.
    static void Write(TSchedulerSettingsObj &settings, const TSchedulerSettingsObj::TGrid &cells,
                      const QObject *editor, const char *tag);

signals:
    void written(const TSchedulerSettingsObj *settings, const QObject *editor);
};

// The schedule rules both editors share.
// The legend box of one schedule state: a square filled with its colour.
class TScheduleLegendBox : public QWidget
{
public:
    TScheduleLegendBox(qint32 color, const QString &hint, int side, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qint32 m_color;
};

namespace ScheduleCells {
// Windows colour value (blue, green, red from high to low) as a Qt colour.
QColor ToQColor(qint32 windowsColor);
// Unlimited -> Limited -> Paused -> Unlimited; any other value -> Unlimited.
qint32 Advance(qint32 color);
// "Monday, 09:00 - 09:59"; empty outside the grid.
QString TimeText(int column, int row);
// Pattern list item: 1 Default, 2 Unlimited, 3 Limited, 4 Paused; false for
// any other item (the grid is left as it is).
bool ApplyPattern(int item, TSchedulerSettingsObj::TGrid &cells);
QStringList PatternItems();
extern const char *const DayNames[7];
} // namespace ScheduleCells

// A combo box that reports each closing of its list, chosen item or not.
class TCloseUpComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void hidePopup() override
    {
        const bool wasShown = view() && view()->isVisible();
        QComboBox::hidePopup();
        // Qt hides the list before it sets the chosen item: report afterwards.
        if (wasShown) QMetaObject::invokeMethod(this, &TCloseUpComboBox::CloseUp, Qt::QueuedConnection);
    }

signals:
    void CloseUp();
};
