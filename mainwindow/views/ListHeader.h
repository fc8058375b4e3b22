#pragma once
// A header whose sections keep their widths or stretch, never size to their
// contents. Qt's header looks at every section of each changed row to see
// whether one sizes to its contents; with thousands of status replies per
// refresh that is pure waste, so a changed cell asks nothing of this header.
#include <QHeaderView>

class ListHeader : public QHeaderView
{
    Q_OBJECT
public:
    using QHeaderView::QHeaderView;

protected:
    void dataChanged(const QModelIndex &, const QModelIndex &, const QList<int> &) override {}
};
