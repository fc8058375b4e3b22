#include "DialogHost.h"

#include "DialogPrompts.h"
#include "ErrorLogUnit.h"
#include "HttpClient.h"
#include "VendorService.h"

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
