#pragma once
// An image that shows a second picture while the mouse is over it. A picture
// set while hovered becomes the hot picture when the mouse leaves.
#include <QLabel>
#include <QPixmap>
#include <functional>

class THotImage : public QLabel
{
    Q_OBJECT

public:
    explicit THotImage(QWidget *parent = nullptr);

    QPixmap Picture() const { return pixmap(); }
    void SetPicture(const QPixmap &picture) { setPixmap(picture); }
    QPixmap PictureHot() const { return m_hot; }
    void SetPictureHot(const QPixmap &picture) { m_hot = picture; }
    bool FlipPictures = true;

    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPixmap m_normal;
    QPixmap m_hot;
};
