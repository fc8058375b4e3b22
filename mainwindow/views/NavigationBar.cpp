#include "NavigationBar.h"

#include "ImageLists.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// A link keeps its caption, image and data in fields of its own: the plain
// item keeps them in two lists of variants, several allocations per link, and
// the downloads group holds one link per torrent. Other roles (the font, the
// selection mark) go to the plain item as before.
class TLinkItem : public QTreeWidgetItem
{
public:
    TLinkItem(const QString &caption, int image, const QVariant &data)
        : QTreeWidgetItem(UserType), m_caption(caption), m_data(data), m_image(image)
    {
    }

    QVariant data(int column, int role) const override
    {
        if (column == 0) {
            switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                return m_caption;
            case TNavigationBar::ImageRole:
                return m_image;
            case TNavigationBar::LinkDataRole:
                return m_data;
            default:
                break;
            }
        }
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant &value) override
    {
        if (column == 0) {
            switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                m_caption = value.toString();
                emitDataChanged();
                return;
            case TNavigationBar::ImageRole:
                m_image = value.toInt();
                emitDataChanged();
                return;
            case TNavigationBar::LinkDataRole:
                m_data = value;
                emitDataChanged();
                return;
            default:
                break;
            }
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    QString m_caption;
    QVariant m_data;
    int m_image;
};
} // namespace

TNavigationBar::TNavigationBar(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(false);
    setItemDelegate(new TNavBarHeaderDelegate(this));
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { ItemClicked(item); });
    // A group that may not open closes again at once.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        const int g = indexOfTopLevelItem(item);
        if (g >= 0 && !m_groups[size_t(g)].expandable) item->setExpanded(false);
    });
}

int TNavigationBar::AddGroup(const QString &name, const QString &caption)
{
    auto *item = new QTreeWidgetItem(this, QStringList{caption});
    item->setData(0, Qt::UserRole, name);
    item->setData(0, ImageRole, -1);
    QFont f = item->font(0);
    f.setBold(true);
    item->setFont(0, f);
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    m_groups.emplace_back();
    item->setExpanded(true);
    return topLevelItemCount() - 1;
}

QTreeWidgetItem *TNavigationBar::GroupItem(int group) const
{
    return topLevelItem(group);
}

QTreeWidgetItem *TNavigationBar::LinkItem(int group, int link) const
{
    const QTreeWidgetItem *g = GroupItem(group);
    return g && link >= 0 && link < g->childCount() ? g->child(link) : nullptr;
}

QString TNavigationBar::GroupName(int group) const
{
    const QTreeWidgetItem *g = GroupItem(group);
    return g ? g->data(0, Qt::UserRole).toString() : QString();
}

QString TNavigationBar::GroupCaption(int group) const
{
    const QTreeWidgetItem *g = GroupItem(group);
    return g ? g->text(0) : QString();
}

void TNavigationBar::SetGroupCaption(int group, const QString &caption)
{
    if (QTreeWidgetItem *g = GroupItem(group)) g->setText(0, caption);
}

QString TNavigationBar::GroupHint(int group) const
{
    const QTreeWidgetItem *g = GroupItem(group);
    return g ? g->toolTip(0) : QString();
}

void TNavigationBar::SetGroupHint(int group, const QString &hint)
{
    if (QTreeWidgetItem *g = GroupItem(group)) g->setToolTip(0, hint);
}

int TNavigationBar::GroupImage(int group) const
{
    const QTreeWidgetItem *g = GroupItem(group);
    return g ? g->data(0, ImageRole).toInt() : -1;
}

void TNavigationBar::SetGroupImage(int group, int image)
{
    if (QTreeWidgetItem *g = GroupItem(group)) g->setData(0, ImageRole, image);
}

bool TNavigationBar::GroupExpanded(int group) const
{
    const QTreeWidgetItem *g = GroupItem(group);
    return g && g->isExpanded();
}

void TNavigationBar::SetGroupExpanded(int group, bool expanded)
{
    QTreeWidgetItem *g = GroupItem(group);
    if (!g) return;
    g->setExpanded(expanded && m_groups[size_t(group)].expandable);
}

bool TNavigationBar::GroupExpandable(int group) const
{
    return group >= 0 && group < GroupCount() && m_groups[size_t(group)].expandable;
}

void TNavigationBar::SetGroupExpandable(int group, bool expandable)
{
    QTreeWidgetItem *g = GroupItem(group);
    if (!g) return;
    m_groups[size_t(group)].expandable = expandable;
    g->setChildIndicatorPolicy(expandable ? QTreeWidgetItem::ShowIndicator
                                          : QTreeWidgetItem::DontShowIndicator);
    if (!expandable) g->setExpanded(false);
}

int TNavigationBar::AddLink(int group, const QString &caption, int image, const QVariant &data)
{
    QTreeWidgetItem *g = GroupItem(group);
    if (!g) return -1;
    g->addChild(new TLinkItem(caption, image, data));
    ++m_groups[size_t(group)].captions[caption];
    return g->childCount() - 1;
}

void TNavigationBar::Forget(int group, QTreeWidgetItem *link)
{
    GroupState &state = m_groups[size_t(group)];
    auto it = state.captions.find(link->text(0));
    if (it != state.captions.end() && --it.value() <= 0) state.captions.erase(it);
    if (state.selected == link) state.selected = nullptr;
}

void TNavigationBar::RemoveLink(int group, int link)
{
    QTreeWidgetItem *item = LinkItem(group, link);
    if (!item) return;
    Forget(group, item);
    delete item;
}

void TNavigationBar::ClearLinks(int group)
{
    QTreeWidgetItem *g = GroupItem(group);
    if (!g) return;
    const QList<QTreeWidgetItem *> links = g->takeChildren();
    m_groups[size_t(group)].captions.clear();
    m_groups[size_t(group)].selected = nullptr;
    qDeleteAll(links);
}

int TNavigationBar::LinkCount(int group) const
{
    const QTreeWidgetItem *g = GroupItem(group);
    return g ? g->childCount() : 0;
}

QString TNavigationBar::LinkCaption(int group, int link) const
{
    const QTreeWidgetItem *item = LinkItem(group, link);
    return item ? item->text(0) : QString();
}

void TNavigationBar::SetLinkCaption(int group, int link, const QString &caption)
{
    QTreeWidgetItem *item = LinkItem(group, link);
    if (!item || item->text(0) == caption) return;
    QHash<QString, int> &captions = m_groups[size_t(group)].captions;
    auto it = captions.find(item->text(0));
    if (it != captions.end() && --it.value() <= 0) captions.erase(it);
    ++captions[caption];
    item->setText(0, caption);
}

int TNavigationBar::LinkImage(int group, int link) const
{
    const QTreeWidgetItem *item = LinkItem(group, link);
    return item ? item->data(0, ImageRole).toInt() : -1;
}

void TNavigationBar::SetLinkImage(int group, int link, int image)
{
    QTreeWidgetItem *item = LinkItem(group, link);
    if (item && item->data(0, ImageRole).toInt() != image) item->setData(0, ImageRole, image);
}

QVariant TNavigationBar::LinkData(int group, int link) const
{
    const QTreeWidgetItem *item = LinkItem(group, link);
    return item ? item->data(0, LinkDataRole) : QVariant();
}

QStringList TNavigationBar::LinkCaptions(int group) const
{
    QStringList out;
    for (int i = 0; i < LinkCount(group); ++i)
        out << LinkCaption(group, i);
    return out;
}

bool TNavigationBar::HasLink(int group, const QString &caption) const
{
    return group >= 0 && group < GroupCount() && m_groups[size_t(group)].captions.contains(caption);
}

int TNavigationBar::FindLink(int group, const QString &caption, const QVariant &data) const
{
    if (!HasLink(group, caption)) return -1;
    const QTreeWidgetItem *g = GroupItem(group);
    for (int i = 0; i < g->childCount(); ++i) {
        const QTreeWidgetItem *item = g->child(i);
        if (item->text(0) == caption && (!data.isValid() || item->data(0, LinkDataRole) == data)) return i;
    }
    return -1;
}

int TNavigationBar::SelectedLink(int group) const
{
    if (group < 0 || group >= GroupCount()) return -1;
    const QTreeWidgetItem *selected = m_groups[size_t(group)].selected;
    return selected ? GroupItem(group)->indexOfChild(const_cast<QTreeWidgetItem *>(selected)) : -1;
}

void TNavigationBar::MarkSelected(QTreeWidgetItem *link, bool selected)
{
    QFont f = link->font(0);
    f.setBold(selected);
    link->setFont(0, f);
    link->setData(0, SelectedRole, selected);
}

void TNavigationBar::SelectLink(int group, int link)
{
    if (group < 0 || group >= GroupCount()) return;
    GroupState &state = m_groups[size_t(group)];
    QTreeWidgetItem *item = LinkItem(group, link);
    if (state.selected == item) return;
    if (state.selected) MarkSelected(state.selected, false);
    state.selected = item;
    if (item) MarkSelected(item, true);
}

void TNavigationBar::ClickLink(int group, int link)
{
    if (!LinkItem(group, link)) return;
    SelectLink(group, link);
    emit linkClicked(group, link);
}

void TNavigationBar::ItemClicked(QTreeWidgetItem *item)
{
    if (!item) return;
    if (QTreeWidgetItem *g = item->parent()) {
        ClickLink(indexOfTopLevelItem(g), g->indexOfChild(item));
        return;
    }
    const int group = indexOfTopLevelItem(item);
    if (m_groups[size_t(group)].expandable) item->setExpanded(!item->isExpanded());
    emit groupHeaderClicked(group);
}

void TNavigationBar::contextMenuEvent(QContextMenuEvent *event)
{
    emit contextMenuRequested(event->globalPos());
    event->accept();
}

namespace {
double Luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

TNavBarHeaderDelegate::HeaderColours TNavBarHeaderDelegate::FirstHeaderColours(const QPalette &palette)
{
    // A light band over the button colour; the text is black or white,
    // whichever reads better over the whole band.
    const QColor button = palette.color(QPalette::Button);
    HeaderColours c{button.lighter(112), button.darker(112), Qt::black};
    const QColor white(Qt::white);
    const double onBlack = std::min(Contrast(c.top, c.text), Contrast(c.bottom, c.text));
    const double onWhite = std::min(Contrast(c.top, white), Contrast(c.bottom, white));
    if (onWhite > onBlack) c.text = white;
    return c;
}

void TNavBarHeaderDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const bool header = !index.parent().isValid();
    QIcon icon = ImageLists::ImageIcon(index.data(TNavigationBar::ImageRole).toInt());
    if (icon.isNull() && header) icon = ImageLists::CommandIcon(index.data(Qt::UserRole).toString());
    if (!icon.isNull()) {
        option->icon = icon;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = header ? QSize(20, 20) : QSize(16, 16);
    }
    if (index.data(TNavigationBar::SelectedRole).toBool()) {
        option->backgroundBrush = option->palette.brush(QPalette::Highlight);
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::HighlightedText));
    } else if (header && index.data(TNavigationBar::ShadedRole).toBool()) {
        option->backgroundBrush = option->palette.brush(QPalette::Button);
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::ButtonText));
    }
}

void TNavBarHeaderDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    if (index.parent().isValid() || index.row() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Left 70 % and the rest as two button gradients in opposite directions.
    const QRect r = option.rect;
    const int split = int(r.width() * 0.7);
    const HeaderColours colours = FirstHeaderColours(option.palette);
    const QColor dark = colours.bottom;
    const QColor light = colours.top;
    QLinearGradient left(r.topLeft(), r.bottomLeft());
    left.setColorAt(0, light);
    left.setColorAt(1, dark);
    QLinearGradient right(r.topLeft(), r.bottomLeft());
    right.setColorAt(0, dark);
    right.setColorAt(1, light);
    painter->save();
    painter->fillRect(QRect(r.left(), r.top(), split, r.height()), left);
    painter->fillRect(QRect(r.left() + split, r.top(), r.width() - split, r.height()), right);
    painter->restore();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.backgroundBrush = Qt::NoBrush;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(colours.text);
    QRect text = r.adjusted(4, 0, -4, 0);
    if (!opt.icon.isNull()) {
        const QRect picture(text.left(), r.top() + (r.height() - opt.decorationSize.height()) / 2,
                            opt.decorationSize.width(), opt.decorationSize.height());
        opt.icon.paint(painter, picture);
        text.setLeft(picture.right() + 5);
    }
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, opt.text);
    painter->restore();
}
