#include "ScheduleGridUnit.h"

#include "ErrorLogUnit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TScheduleGridEdits &TScheduleGridEdits::Instance()
{
    static TScheduleGridEdits edits;
    return edits;
}

void TScheduleGridEdits::Write(TSchedulerSettingsObj &settings, const TSchedulerSettingsObj::TGrid &cells,
                               const QObject *editor, const char *tag)
{
    try {
        settings.SchedulerCellColors = TSchedulerSettingsObj::GridText(cells);
    } catch (const std::exception &e) {
        ErrorLog().Log("[%s] %s: %s", tag, typeid(e).name(), e.what());
        return;
    }
    emit Instance().written(&settings, editor);
}

namespace ScheduleCells {

const char *const DayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};

QColor ToQColor(qint32 windowsColor)
{
    const quint32 c = quint32(windowsColor);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

qint32 Advance(qint32 color)
{
    switch (color) {
    case TSchedulerSettingsObj::UnlimitedColor:
        return TSchedulerSettingsObj::LimitedColor;
    case TSchedulerSettingsObj::LimitedColor:
        return TSchedulerSettingsObj::PausedColor;
    default:
        return TSchedulerSettingsObj::UnlimitedColor;
    }
}

QString TimeText(int column, int row)
{
    if (row < 0 || row > 6 || column < 0 || column > 23) return {};
    const QString hour = QStringLiteral("%1").arg(column, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1, %2:00 - %2:59").arg(QLatin1String(DayNames[row]), hour);
}

bool ApplyPattern(int item, TSchedulerSettingsObj::TGrid &cells)
{
    qint32 fill = 0;
    switch (item) {
    case 1:
        cells = TSchedulerSettingsObj::DefaultGrid();
        return true;
    case 2:
        fill = TSchedulerSettingsObj::UnlimitedColor;
        break;
    case 3:
        fill = TSchedulerSettingsObj::LimitedColor;
        break;
    case 4:
        fill = TSchedulerSettingsObj::PausedColor;
        break;
    default:
        return false;
    }
    for (auto &hour : cells)
        hour.fill(fill);
    return true;
}

QStringList PatternItems()
{
    return {QStringLiteral("(Reset Grid)"), QStringLiteral("Default"), QStringLiteral("Unlimited"),
            QStringLiteral("Limited"), QStringLiteral("Paused")};
}

} // namespace ScheduleCells

TScheduleGrid::TScheduleGrid(TSchedulerSettingsObj::TGrid *cells, int cellSize, QWidget *parent)
    : QWidget(parent), m_cells(cells), m_cellSize(cellSize)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

QSize TScheduleGrid::sizeHint() const
{
    return {Columns * m_cellSize + 1, Rows * m_cellSize + 1};
}

void TScheduleGrid::SetColored(bool colored)
{
    m_colored = colored;
    update();
}

void TScheduleGrid::ClearSelection()
{
    m_col = m_row = -1;
    update();
}

void TScheduleGrid::SelectCell(int column, int row)
{
    if (column < 0 || column >= Columns || row < 0 || row >= Rows) return;
    m_col = column;
    m_row = row;
    emit CellSelected(column, row);
    update();
}

void TScheduleGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int row = 0; row < Rows; ++row)
        for (int col = 0; col < Columns; ++col) {
            const QRect cell(col * m_cellSize, row * m_cellSize, m_cellSize, m_cellSize);
            const qint32 color = m_colored ? (*m_cells)[col][row] : DisabledColor;
            painter.fillRect(cell, ScheduleCells::ToQColor(color));
            painter.setPen(palette().color(QPalette::Window));
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        }
    if (m_col >= 0 && m_row >= 0) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(
            QRect(m_col * m_cellSize + 1, m_row * m_cellSize + 1, m_cellSize - 3, m_cellSize - 3));
    }
}

void TScheduleGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    SelectCell(p.x() / m_cellSize, p.y() / m_cellSize);
}

void TScheduleGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int col = p.x() / m_cellSize, row = p.y() / m_cellSize;
    if (p.x() < 0 || p.y() < 0 || col >= Columns || row >= Rows)
        emit MouseOverCell(-1, -1);
    else
        emit MouseOverCell(col, row);
}

void TScheduleGrid::leaveEvent(QEvent *)
{
    emit MouseOverCell(-1, -1);
}

void TScheduleGrid::keyPressEvent(QKeyEvent *event)
{
    int col = m_col < 0 ? 0 : m_col, row = m_row < 0 ? 0 : m_row;
    switch (event->key()) {
    case Qt::Key_Left:
        --col;
        break;
    case Qt::Key_Right:
        ++col;
        break;
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_col < 0) col = row = 0; // the first key selects the first cell
    if (col < 0 || col >= Columns || row < 0 || row >= Rows) return;
    SelectCell(col, row);
}

TScheduleLegendBox::TScheduleLegendBox(qint32 color, const QString &hint, int side, QWidget *parent)
    : QWidget(parent), m_color(color)
{
    setFixedSize(side, side);
    setToolTip(hint);
}

void TScheduleLegendBox::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), ScheduleCells::ToQColor(m_color));
}
