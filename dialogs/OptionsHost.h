#pragma once
// What the preference panels ask of the window that shows the options page:
// its option actions, the alert-mask job, the shell integration and the
// closing of the page. The main window implements it; tests use a fake.
#include <QString>
#include <optional>

class QAction;
class QWidget;

class IOptionsHost
{
public:
    virtual ~IOptionsHost() = default;

    // The window's action of that object name; null when it has none.
    virtual QAction *Action(const QString &name) const = 0;
    // The window's language index, copied into each panel.
    virtual int LanguageTag() const = 0;
    // Queues the engine's alert-mask job from the session parameters (only
    // while a session runs).
    virtual void SetAlertMask() = 0;
    // The desktop association of torrent files and magnet links.
    virtual bool IsFileAssociated(const QString &ext, const QString &progId) const = 0;
    virtual void RegisterAssociation() = 0;
    // Records the default save folder for the installer; false when it failed.
    virtual bool UpdateInnoSavePath() = 0;
    // Releases the options button and closes the page. Called from inside a
    // panel's own click, so the page must close after the click returns.
    virtual void CloseSettings() = 0;

    // Questions and messages. An empty result is a cancelled dialog.
    virtual std::optional<QString> ChooseFolder(const QString &title, const QString &start) = 0;
    // A beep and a centred warning over the window.
    virtual void ShowWarning(const QString &text) = 0;
    // Where dialogs are centred.
    virtual QWidget *Window() const = 0;
};
