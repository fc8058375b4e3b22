#pragma once
// What the dialogs need from the program around them: the language, the main
// window (its caption), the vendor's web service, sounds, the browser and the
// prompts. The main window fills it in; tests replace the parts they watch.
// Used on the window thread only.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class IDialogPrompts;

struct TDialogHost
{
    // 0 English, 1 French, 2 German, 3 Spanish.
    int LanguageIndex = 0;
    QPointer<QWidget> MainWindow;
    // Replaces the vendor's web service root (VendorService) when set, e.g.
    // "https://host"; empty: the configured root.
    QString ServiceRoot;
    // Plays a sound resource by name ("DOG_BARK_WAV"); unset: silence.
    std::function<void(const QString &name)> PlayResourceSound;
    // Opens an address in the user's browser; unset: OpenUrlInBrowser.
    std::function<void(const QUrl &url)> OpenUrl;
    // Unset: centred message boxes.
    std::shared_ptr<IDialogPrompts> Prompts;
};

TDialogHost &DialogHost();

// The main window's caption, empty without a main window.
QString MainWindowCaption();
// The service root joined with a path ("/changelog.asp"); empty when no root
// is configured.
QUrl ServiceUrl(const QString &path);
// Through the host's OpenUrl when set, else the desktop's browser. While
// BRAMBLEWORTH_LOOPBACK_ONLY is set, only loopback addresses are opened
// (anything else is written to the error log).
void OpenUrlInBrowser(const QUrl &url);
void PlayHostSound(const QString &name);
std::shared_ptr<IDialogPrompts> HostPrompts();

// The program's exit: the bandwidth scheduler, the first-run wizard, the web
// search dialog, the About box and the feed dialog end with the result
// mrAbort (a modal one returns from its loop); the create-torrent, add-from-URL
// and feedback windows are hidden.
void EndDialogsForExit();

// The main window hidden (to the notification area): the create-torrent,
// add-from-URL, first-run wizard and feedback windows are hidden with it; the
// web search dialog, the About box and the feed dialog end with mrAbort.
void HideDialogsWithMainWindow();
// The main window shown again: the create-torrent, add-from-URL and feedback
// windows come back; the first-run wizard, the web search dialog and the
// About box are brought to the front.
void ShowDialogsWithMainWindow();
