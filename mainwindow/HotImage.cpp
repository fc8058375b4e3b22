/*
 * When FlipPictures is set, shows the hot picture while the pointer is inside and restores the
 * earlier one on leaving.
 */
#include "HotImage.h"

THotImage::THotImage(QWidget *parent) : QLabel(parent)
{
    resize(40, 20);
}

void THotImage::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    m_normal = pixmap();
    if (FlipPictures) setPixmap(m_hot);
    if (OnMouseEnter) OnMouseEnter();
}

void THotImage::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    // Whatever shows now, even a picture set while hovered, becomes the hot one.
    m_hot = pixmap();
    if (FlipPictures) setPixmap(m_normal);
    if (OnMouseLeave) OnMouseLeave();
}
