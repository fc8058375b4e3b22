#pragma once
// Pictures the dialogs draw for themselves (the banner, the abort button) and
// a label that reports clicks.
#include <QLabel>
#include <QPixmap>
#include <QString>

// The banner across the top of the small dialogs.
QPixmap BannerPicture(const QSize &size = QSize(400, 64));

// Names of the abort button's pictures by language index: "BTNABORT_EN",
// "BTNABORT_FR", "BTNABORT_DE", "BTNABORT_ES", with "_OVER" for the picture
// shown under the mouse. Unknown indexes give English.
QString AbortPictureName(int languageIndex, bool hot);
// The picture of that name (a caption in its language on a button face).
QPixmap AbortPicture(const QString &name);

// A label that emits clicked() on a left click and can underline itself
// while the mouse is over it.
class TClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TClickLabel(QWidget *parent = nullptr);
    bool UnderlineOnHover = false;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// The dark window colour with white text that the small dialogs share.
void ApplyDarkLook(QWidget *w);

// The banner picture on top of a dialog: clickable, with its hint.
TClickLabel *MakeBanner(QWidget *parent, const QSize &size = QSize(400, 64));
