#include "DialogHost.h"

#include "AboutUnit.h"
#include "AddFromUrlUnit.h"
#include "AddRSSFeedUnit.h"
#include "BandwidthMgrUnit.h"
#include "CreateTorrentFormUnit.h"
#include "DialogPrompts.h"
#include "ErrorLogUnit.h"
#include "FeedbackFormUnit.h"
#include "HttpClient.h"
#include "ModalResults.h"
#include "SearchDlgUnit.h"
#include "VendorService.h"
#include "WizardFormUnit.h"

#include <QApplication>
#include <QDesktopServices>

TDialogHost &DialogHost()
{
    static TDialogHost host;
    return host;
}

QString MainWindowCaption()
{
    const QWidget *main = DialogHost().MainWindow.data();
    return main ? main->windowTitle() : QString();
}

QUrl ServiceUrl(const QString &path)
{
    QString root = DialogHost().ServiceRoot;
    if (root.isEmpty()) return QUrl(VendorService::Url(path));
    while (root.endsWith('/'))
        root.chop(1);
    return QUrl(root + path);
}

void OpenUrlInBrowser(const QUrl &url)
{
    if (!url.isValid()) return;
    if (DialogHost().OpenUrl) {
        DialogHost().OpenUrl(url);
        return;
    }
    if (THttpClient::LoopbackOnly() && !THttpClient::IsLoopbackHost(url.host())) {
        ErrorLog().Log("[OpenUrlInBrowser] not opened (BRAMBLEWORTH_LOOPBACK_ONLY): %s", url.toString());
        return;
    }
    QDesktopServices::openUrl(url);
}

void PlayHostSound(const QString &name)
{
    if (DialogHost().PlayResourceSound) DialogHost().PlayResourceSound(name);
}

std::shared_ptr<IDialogPrompts> HostPrompts()
{
    if (!DialogHost().Prompts) DialogHost().Prompts = std::make_shared<TMessageBoxDialogPrompts>();
    return DialogHost().Prompts;
}

namespace {
template <class... Forms> bool IsOneOf(QWidget *w)
{
    return (qobject_cast<Forms *>(w) || ...);
}
} // namespace

void EndDialogsForExit()
{
    // Found among the windows, so one opened by any part of the program is met.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (IsOneOf<TBandwidthMgrForm, TWizardForm, TSearchDlgForm, TAboutForm, TAddRSSFeedForm>(w)) {
            if (w->isVisible()) static_cast<QDialog *>(w)->done(mrAbort);
        } else if (IsOneOf<TCreateTorrentForm, TAddFromUrlForm, TFeedbackForm>(w)) {
            w->hide();
        }
    }
}

void HideDialogsWithMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (IsOneOf<TSearchDlgForm, TAboutForm, TAddRSSFeedForm>(w))
            static_cast<QDialog *>(w)->done(mrAbort);
        else if (IsOneOf<TCreateTorrentForm, TAddFromUrlForm, TWizardForm, TFeedbackForm>(w))
            w->hide();
    }
}

void ShowDialogsWithMainWindow()
{
    // Only the windows that still exist: one closed meanwhile has freed itself.
    for (QWidget *w : {static_cast<QWidget *>(CreateTorrentForm()), static_cast<QWidget *>(AddFromUrlForm()),
                       static_cast<QWidget *>(FeedbackForm())})
        if (w) w->show();
    // A wizard opened modeless was hidden with the window: it comes back too,
    // or nothing could bring it back.
    if (TWizardForm *wizard = WizardForm(); wizard && !wizard->isModal() && !wizard->isVisible())
        wizard->show();
    for (QWidget *w : {static_cast<QWidget *>(WizardForm()), static_cast<QWidget *>(SearchDlgForm()),
                       static_cast<QWidget *>(AboutForm())})
        if (w && w->isVisible()) w->raise();
}
