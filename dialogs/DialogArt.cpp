#include "DialogArt.h"

#include <QChildEvent>
#include <QColor>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

QPixmap BannerPicture(const QSize &size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(0x24, 0x3b, 0x2a));
    sky.setColorAt(1, QColor(0x5a, 0x7d, 0x3c));
    p.fillRect(pixmap.rect(), sky);

    // A bramble stem with a few thorns along the bottom.
    QPainterPath stem;
    const qreal h = size.height();
    stem.moveTo(0, h * 0.8);
    stem.cubicTo(size.width() * 0.3, h * 0.55, size.width() * 0.6, h * 0.95, size.width(), h * 0.7);
    p.setPen(QPen(QColor(0x8f, 0x4a, 0x2e), 3));
    p.drawPath(stem);
    p.setBrush(QColor(0x8f, 0x4a, 0x2e));
    for (int i = 1; i < 8; ++i) {
        const QPointF at = stem.pointAtPercent(i / 8.0);
        const qreal up = (i % 2) ? -1 : 1;
        p.drawPolygon(QPolygonF{at + QPointF(-3, 0), at + QPointF(3, 0), at + QPointF(5, up * 9)});
    }

    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(qMax(10, int(h * 0.38)));
    p.setFont(font);
    p.setPen(QColor(0xf4, 0xf1, 0xe4));
    p.drawText(pixmap.rect().adjusted(12, 4, -12, -int(h * 0.35)), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Brambleworth"));
    return pixmap;
}

QString AbortPictureName(int languageIndex, bool hot)
{
    static const char *const suffixes[] = {"EN", "FR", "DE", "ES"};
    const char *language = languageIndex >= 1 && languageIndex <= 3 ? suffixes[languageIndex] : suffixes[0];
    return QStringLiteral("BTNABORT_%1%2").arg(QLatin1String(language), hot ? "_OVER" : "");
}

QPixmap AbortPicture(const QString &name)
{
    QString caption = QStringLiteral("Abort");
    if (name.startsWith(QLatin1String("BTNABORT_FR")))
        caption = QStringLiteral("Annuler");
    else if (name.startsWith(QLatin1String("BTNABORT_DE")))
        caption = QStringLiteral("Abbrechen");
    else if (name.startsWith(QLatin1String("BTNABORT_ES")))
        caption = QStringLiteral("Cancelar");
    const bool hot = name.endsWith(QLatin1String("_OVER"));

    QPixmap pixmap(96, 28);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, pixmap.height());
    face.setColorAt(0, hot ? QColor(0xe0, 0x5a, 0x4a) : QColor(0xb8, 0x3a, 0x2e));
    face.setColorAt(1, hot ? QColor(0xa8, 0x30, 0x24) : QColor(0x7c, 0x22, 0x1a));
    p.setBrush(face);
    p.setPen(QPen(QColor(0x4a, 0x12, 0x0c), 1));
    p.drawRoundedRect(QRectF(pixmap.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pixmap.rect(), Qt::AlignCenter, caption);
    return pixmap;
}

TClickLabel::TClickLabel(QWidget *parent) : QLabel(parent) {}

void TClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void TClickLabel::enterEvent(QEnterEvent *event)
{
    if (UnderlineOnHover) {
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }
    QLabel::enterEvent(event);
}

void TClickLabel::leaveEvent(QEvent *event)
{
    if (UnderlineOnHover) {
        QFont f = font();
        f.setUnderline(false);
        setFont(f);
    }
    QLabel::leaveEvent(event);
}

namespace {

void SetDarkRoles(QPalette &dark)
{
    const QColor ground(0x26, 0x2a, 0x2e), field(0x1b, 0x1e, 0x21), button(0x3a, 0x3f, 0x45);
    const QColor muted(0x9a, 0x9a, 0x9a);
    dark.setColor(QPalette::Window, ground);
    dark.setColor(QPalette::Base, field);
    dark.setColor(QPalette::AlternateBase, ground);
    dark.setColor(QPalette::Button, button);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, Qt::white);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, muted);
    dark.setColor(QPalette::PlaceholderText, muted);
    dark.setColor(QPalette::Link, QColor(0xA8, 0xCC, 0xFF));
    dark.setColor(QPalette::LinkVisited, QColor(0xD6, 0xBF, 0xFF));
}

// With the application's style sheet in force Qt hands no parent's palette
// to a child it has polished, and on every new scheme it puts back the
// palette a child held when first polished: a child that only inherited the
// look then takes the scheme's colours (dark texts on this dark ground in the
// light schemes). So every widget of the dialog holds the look itself before
// it is polished, those added later too. A widget that sets its own palette
// keeps it.
class DarkLookKeeper : public QObject
{
public:
    using QObject::QObject;

    void Darken(QWidget *w)
    {
        if (!w->testAttribute(Qt::WA_SetPalette) || w == parent()) {
            QPalette dark = w->palette();
            SetDarkRoles(dark);
            // Qt drops a palette equal to the one the widget already shows
            // (inherited) without holding it as the widget's own.
            w->setPalette(QPalette());
            w->setPalette(dark);
        }
        Watch(w);
    }

private:
    void Watch(QObject *o)
    {
        o->installEventFilter(this);
        for (QObject *child : o->children())
            if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow()) Watch(child);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            // Still being made: only watched until its polish.
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType()) child->installEventFilter(this);
        } else if (event->type() == QEvent::Polish && watched != parent()) {
            // A window opened over the dialog (a question) keeps the scheme's
            // own ground, and so its texts keep the scheme's colours too.
            auto *w = static_cast<QWidget *>(watched);
            if (!w->isWindow() && w->window() == parent()) Darken(w);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void ApplyDarkLook(QWidget *w)
{
    // Every role a child reads is set, so the look does not depend on the
    // colour scheme: the light schemes' dark texts would vanish on this ground.
    DarkLookKeeper *keeper = nullptr;
    for (QObject *child : w->children())
        if (auto *k = dynamic_cast<DarkLookKeeper *>(child)) keeper = k;
    if (!keeper) keeper = new DarkLookKeeper(w);
    keeper->Darken(w);
    for (QWidget *child : w->findChildren<QWidget *>())
        if (!child->isWindow()) keeper->Darken(child);
    w->setAutoFillBackground(true);
}

TClickLabel *MakeBanner(QWidget *parent, const QSize &size)
{
    auto *banner = new TClickLabel(parent);
    banner->setPixmap(BannerPicture(size));
    banner->setCursor(Qt::PointingHandCursor);
    banner->setToolTip(QStringLiteral("Wouf !"));
    return banner;
}
