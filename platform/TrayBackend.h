#pragma once
// The notification-area icon as the program sees it: add, remove, tip, icon,
// balloon, menu, and the mouse activations. QSystemTrayIcon does the work;
// tests use a fake.
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

class ITrayBackend
{
public:
    enum class Activation
    {
        Trigger,
        DoubleClick,
        Context,
        Middle
    };
    enum class MessageIcon
    {
        None,
        Information,
        Warning,
        Critical
    };

    virtual ~ITrayBackend() = default;
    // Whether the desktop has a notification area at all.
    virtual bool IsAvailable() const = 0;
    // Each false when the icon could not be shown or taken away.
    virtual bool Add() = 0;
    virtual bool Remove() = 0;
    virtual void SetToolTip(const QString &text) = 0;
    virtual void SetIcon(const QIcon &icon) = 0;
    // Both texts are plain: shown as they are, never read as markup.
    virtual void ShowMessage(const QString &title, const QString &text, MessageIcon icon, int timeoutMs) = 0;
    virtual void SetContextMenu(QMenu *menu) = 0;

    std::function<void(Activation)> OnActivated;
    std::function<void()> OnMessageClicked;
};

// A balloon's plain text as it must be sent for the user to see it as it is:
// escaped where the desktop's notification service reads markup in a body.
QString PlainBalloonText(const QString &text, bool bodyIsMarkup);

class TQtTrayBackend : public ITrayBackend
{
public:
    TQtTrayBackend();
    ~TQtTrayBackend() override;

    bool IsAvailable() const override;
    bool Add() override;
    bool Remove() override;
    void SetToolTip(const QString &text) override;
    void SetIcon(const QIcon &icon) override;
    void ShowMessage(const QString &title, const QString &text, MessageIcon icon, int timeoutMs) override;
    void SetContextMenu(QMenu *menu) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
