#pragma once

#include <QAbstractItemView>
#include <QModelIndex>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

namespace bwtest {
// The option a view's delegate paints an item with, so a test can ask the style
// where that item's parts (its check box, its text) are drawn.
inline QStyleOptionViewItem ItemStyleOption(QAbstractItemView *view, const QModelIndex &index)
{
    struct Probe : QStyledItemDelegate
    {
        using QStyledItemDelegate::initStyleOption;
    } probe;
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(index);
    probe.initStyleOption(&option, index);
    return option;
}
} // namespace bwtest
