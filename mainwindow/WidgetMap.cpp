#include "WidgetMap.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {
QJsonArray Rect(const QRect &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

QJsonArray Ints(const QList<int> &values)
{
    QJsonArray out;
    for (int v : values)
        out << v;
    return out;
}

QRect GlobalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

QJsonObject Describe(const QWidget *w)
{
    QJsonObject o{{"class", QLatin1String(w->metaObject()->className())},
                  {"name", w->objectName()},
                  {"rect", Rect(GlobalRect(w))}};
    if (!w->isEnabled()) o["disabled"] = true;
    if (w->hasFocus()) o["focus"] = true;
    if (const auto *b = qobject_cast<const QAbstractButton *>(w)) {
        o["button"] = true;
        o["text"] = b->text();
        if (b->isCheckable()) o["checked"] = b->isChecked();
    } else if (const auto *l = qobject_cast<const QLabel *>(w)) {
        o["text"] = l->text();
    } else if (const auto *e = qobject_cast<const QLineEdit *>(w)) {
        if (e->echoMode() == QLineEdit::Normal) o["text"] = e->text(); // never a password
    } else if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w)) {
        o["text"] = spin->text();
    } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
        o["text"] = combo->currentText();
    } else if (const auto *slider = qobject_cast<const QAbstractSlider *>(w)) {
        o["value"] = slider->value();
    } else if (const auto *s = qobject_cast<const QSplitter *>(w)) {
        o["sizes"] = Ints(s->sizes());
        o["vertical"] = s->orientation() == Qt::Vertical;
    } else if (const auto *h = qobject_cast<const QHeaderView *>(w)) {
        QList<int> sizes;
        for (int i = 0; i < h->count(); ++i)
            sizes << (h->isSectionHidden(h->logicalIndex(i)) ? 0 : h->sectionSize(h->logicalIndex(i)));
        o["sections"] = Ints(sizes); // in visual order
        o["offset"] = h->offset();
        // The rows of the view the header heads, and how many of them fit.
        const auto *view = qobject_cast<const QAbstractItemView *>(h->parentWidget());
        if (view && view->model() && h->orientation() == Qt::Horizontal) {
            const int rows = view->model()->rowCount(view->rootIndex());
            o["rows"] = rows;
            if (rows > 0 && view->sizeHintForRow(0) > 0)
                o["fittingRows"] = view->viewport()->height() / view->sizeHintForRow(0);
        }
    } else if (const auto *t = qobject_cast<const QTabBar *>(w)) {
        QJsonArray tabs;
        for (int i = 0; i < t->count(); ++i)
            tabs << QJsonObject{{"text", t->tabText(i)},
                                {"rect", Rect(QRect(t->mapToGlobal(t->tabRect(i).topLeft()), t->tabRect(i).size()))}};
        o["tabs"] = tabs;
        o["current"] = t->currentIndex();
    }
    if (const auto *view = qobject_cast<const QAbstractItemView *>(w); view && view->model()) {
        // The selection and where the first rows lie, for a pointer to find them.
        o["selectedRows"] = view->selectionModel() ? int(view->selectionModel()->selectedRows().size()) : 0;
        QJsonArray rows;
        for (int r = 0; r < std::min(view->model()->rowCount(view->rootIndex()), 40); ++r) {
            const QRect cell = view->visualRect(view->model()->index(r, 0, view->rootIndex()));
            if (!cell.isValid() || !view->viewport()->rect().intersects(cell)) continue;
            rows << QJsonArray{r, cell.x() + view->viewport()->mapToGlobal(QPoint(0, 0)).x(),
                               cell.y() + view->viewport()->mapToGlobal(QPoint(0, 0)).y(), cell.width(),
                               cell.height()};
        }
        o["rowRects"] = rows; // [row, x, y, width, height] of column 0, root coordinates
    }
    if (const auto *handle = qobject_cast<const QSplitterHandle *>(w)) {
        o["splitter"] = handle->splitter()->objectName();
        o["index"] = handle->splitter()->indexOf(const_cast<QSplitterHandle *>(handle));
    }
    return o;
}

QByteArray Map()
{
    QJsonArray windows;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        QJsonArray widgets;
        for (const QWidget *w : top->findChildren<QWidget *>()) {
            if (!w->isVisible() || w->isWindow()) continue;
            widgets << Describe(w);
        }
        QJsonObject window{{"class", QLatin1String(top->metaObject()->className())},
                           {"name", top->objectName()},
                           {"title", top->windowTitle()},
                           {"id", QString::number(top->winId())},
                           {"rect", Rect(GlobalRect(top))},
                           {"active", top->isActiveWindow()},
                           {"widgets", widgets}};
        // An open menu's entries: their texts, places and ticks.
        if (const auto *menu = qobject_cast<const QMenu *>(top)) {
            QJsonArray entries;
            for (QAction *a : menu->actions()) {
                if (a->isSeparator() || !a->isVisible()) continue;
                const QRect r = menu->actionGeometry(a);
                entries << QJsonObject{{"text", a->text()},
                                       {"name", a->objectName()},
                                       {"rect", Rect(QRect(menu->mapToGlobal(r.topLeft()), r.size()))},
                                       {"checked", a->isChecked()},
                                       {"enabled", a->isEnabled()},
                                       {"default", menu->defaultAction() == a}};
            }
            window["actions"] = entries;
        }
        // A window that is a label (a tool tip): what it says, and how.
        if (const auto *label = qobject_cast<const QLabel *>(top)) {
            window["label"] = label->text();
            window["bold"] = label->font().bold();
        }
        windows << window;
    }
    // Where the pointer is as of this map: a reader that has just moved it
    // knows the map is newer than the move once this agrees.
    const QPoint pointer = QCursor::pos();
    return QJsonDocument(QJsonObject{{"windows", windows}, {"pointer", QJsonArray{pointer.x(), pointer.y()}}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

void StartWidgetMapWhenAsked(QObject *owner)
{
    const QString file = qEnvironmentVariable("BRAMBLEWORTH_TEST_WIDGET_MAP");
    if (file.isEmpty()) return;
    auto *timer = new QTimer(owner);
    auto last = std::make_shared<QByteArray>();
    QObject::connect(timer, &QTimer::timeout, timer, [file, last] {
        QByteArray map = Map();
        if (map == *last) return;
        // Whole or not at all: the reader may look at any moment.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return;
        out.write(map);
        if (out.commit()) *last = std::move(map);
    });
    timer->start(100);
}
