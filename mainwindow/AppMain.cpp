#include "AppMain.h"

#include "AppContext.h"
#include "AppEvents.h"
#include "BrowserStart.h"
#include "CommandLine.h"
#include "ErrorLogUnit.h"
#include "ImageLists.h"
#include "LogindInhibitor.h"
#include "MainForm.h"
#include "PowerControl.h"
#include "Prompts.h"
#include "Registry.h"
#include "SingleInstance.h"
#include "SplashForm.h"
#include "StaleInstance.h"
#include "UnixSignals.h"
#include "WheelGuard.h"
#include "WidgetMap.h"
#include "WindowOptions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <csignal>
#include <cstdio>

QString InstanceSocketName()
{
    return QStringLiteral("Brambleworth-{5D1D7334-C672-4434-9174-E2E51CF02529}");
}

int RunSecondInstance(TSingleInstanceClient &client, const QStringList &args, const QString &cwd,
                      IPrompts &prompts)
{
    // The running instance knows best; its stored flag may be left over from a
    // crash, so it only counts when the instance does not answer.
    const auto state = client.Request(SingleInstance::KindState, {}, 1000);
    const bool terminating = state ? *state != 0 : IsOtherInstanceTerminating();
    if (terminating) {
        client.Disconnect();
        prompts.Inform(QStringLiteral("Brambleworth"), QString::fromLatin1(ShuttingDownText), nullptr);
        return 0;
    }
    // A busy instance may still answer the state later, on that connection.
    if (!state && client.Reconnect(1000) != TSingleInstanceClient::Connect::Connected) {
        ReportHandOverFailure(
            QStringLiteral("Brambleworth is already running but did not take over this start: it stopped "
                           "accepting connections."),
            AbsoluteArguments(args, cwd), prompts);
        return 2;
    }
    client.Send(SingleInstance::KindShow, {}, 1000);
    const QStringList absolute = AbsoluteArguments(args, cwd);
    const auto answer =
        client.Request(SingleInstance::KindArgs, SingleInstance::EncodeArgsBlock(absolute), 5000);
    client.Disconnect();
    if (answer && *answer == 1) return 0;
    const QString why = answer ? QStringLiteral("it refused the request.")
                               : QStringLiteral("it did not answer within 5 seconds (it may be busy).");
    ReportHandOverFailure(
        QStringLiteral("Brambleworth is already running but did not take over this start: ") + why, absolute,
        prompts);
    return 2;
}

QString HandOverFailureText(const QString &reason, const QStringList &args)
{
    QString text = reason;
    if (args.isEmpty()) return text + QStringLiteral("\nTry again shortly.");
    text += QStringLiteral("\n\nNot opened (start Brambleworth again with them once it answers):");
    for (const QString &a : args)
        text += QStringLiteral("\n    ") + a;
    return text;
}

void ReportHandOverFailure(const QString &reason, const QStringList &args, IPrompts &prompts)
{
    const QString text = HandOverFailureText(reason, args);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    // A hidden start (the one at log-on) opens no window.
    if (!TSplashForm::HasSwitch(args, QStringLiteral("HIDE")))
        prompts.Inform(QStringLiteral("Brambleworth"), text, nullptr);
}

namespace {
// Power-off comes last, after every setting has been saved.
void WindowsExit()
{
    if (PowerOffForbidden()) {
        ErrorLog().Log("[WindowsExit] power-off skipped: BRAMBLEWORTH_LOOPBACK_ONLY is set");
        return;
    }
    QString error;
    TLogindPowerControl power;
    if (!power.PowerOff(error))
        ErrorLog().Log("[WindowsExit] %s: %s", "Exception",
                       QStringLiteral("Failure to restart OS. ") + error);
}
} // namespace

namespace {
// Without a session bus, D-Bus clients in this process (Qt's, the browser
// engine's) would have libdbus autolaunch one through dbus-launch, and that
// daemon outlives the program. An address that names no bus makes them go
// without; the system bus (the log-off lock) is not affected.
void NoSessionBusAutolaunch()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    // The user's bus where the session manager keeps it, as libdbus would find it itself.
    const QString userBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && QFileInfo(userBus).exists())
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(userBus));
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}
} // namespace

int BrambleworthMain(int &argc, char **argv)
{
    NoSessionBusAutolaunch();
    // The browser engine reports its set-up as an info message on every start;
    // QT_LOGGING_RULES still brings it back.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    TBrambleworthApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brambleworth"));
    QApplication::setQuitOnLastWindowClosed(false);
    StartWidgetMapWhenAsked(&app);
    ImageLists::InstallIconTheme();
    WheelGuard::Install();
    const QStringList args = ProgramArguments(QApplication::arguments()).mid(1);
    const std::shared_ptr<IPrompts> prompts = MakeRunPrompts();

    TInstanceClaim claim = ClaimInstance(SingleInstance::SocketPath(InstanceSocketName()));
    switch (claim.role) {
    case TInstanceClaim::Role::Error:
        UnixSignals::Release();
        ReportHandOverFailure(claim.error, AbsoluteArguments(args, QDir::currentPath()), *prompts);
        return 1;
    case TInstanceClaim::Role::Second:
        // Nothing of a second start needs an orderly end.
        UnixSignals::Release();
        // A second instance touches no settings and no log: they are the
        // running instance's.
        return RunSecondInstance(*claim.client, args, QDir::currentPath(), *prompts);
    case TInstanceClaim::Role::First:
        break;
    }
    TRegistry::SetDamageReporter([](const QString &line) { ErrorLog().Log(line); });

    if (const auto stale = FindStaleInstance()) {
        ErrorLog().Log("[FindStaleInstance] PID = %d", int(*stale));
        if (!prompts->AskYesNo(QStringLiteral("Brambleworth"), QString::fromLatin1(StaleInstanceQuestion),
                               nullptr))
            return 0;
        if (!TerminateProcessGracefully(*stale)) {
            prompts->Inform(QStringLiteral("Brambleworth"), QString::fromLatin1(TerminateFailedText),
                            nullptr);
            return 1;
        }
    }

    bool powerOff = false;
    // Held for the whole run and given back only once the resume data (the
    // session's deletion) and the settings (the context's end) are written.
    const auto inhibitor = std::make_shared<TLogindInhibitor>();
    inhibitor->Take();
    {
        TMainFormServices services = TMainFormServices::Defaults();
        services.prompts = prompts;
        services.shutdownInhibitor = inhibitor;
        TApplicationContext context(std::move(services));
        TBrambleworthForm &form = context.MainForm();
        claim.server->SetHandler(
            [&form](quint32 kind, const QByteArray &payload) { return form.InstanceRequest(kind, payload); });
        claim.server->SetErrorHandler([](const QString &text) { ErrorLog().Log(text); });
        // Signals caught since the start of main are delivered once the loop runs.
        TUnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP, SIGQUIT}, [&form](int) {
            form.Session().AbortSessionOnExit = true;
            form.Session().popExitClick();
        });
        QObject::connect(&form, &TBrambleworthForm::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);

        form.Session().SetCommandLine(args);
        // The splash's second phase makes the first showing; a start that an
        // accepted update ended goes on when its installer cannot be started.
        TServicesArea &vendor = form.VendorServices();
        vendor.seams.continueStart = [&form, args] {
            form.StartShown(TSplashForm::HasSwitch(args, QStringLiteral("HIDE")));
        };
        QPointer<TSplashForm> splash = new TSplashForm(vendor, args);
        QObject::connect(splash, &TSplashForm::finished, &form, [&form, splash] {
            if (splash && !splash->EndedInUpdate()) form.FirstShowingDone();
        });
        // The exit hides every window at once, the splash too. It is only
        // hidden: its own timer handler may be running under a nested loop,
        // and closes it (or this routine frees it) once that has returned.
        QObject::connect(&form.Session(), &TSessionArea::exitStarted, splash, &QWidget::hide);
        splash->show();
        app.exec();
        TListArea::TraceStartup(QStringLiteral("exit: loop over"));
        delete splash.data();

        powerOff = form.PowerOffRequested();
        claim.server->SetHandler(nullptr);
        context.Finish();
        TListArea::TraceStartup(QStringLiteral("exit: window destroyed"));
        TRegistry::SetDamageReporter(nullptr);
    }
    inhibitor->Release();
    // Only now may another start become the first instance.
    claim.server->Close();
    if (powerOff) WindowsExit();
    return 0;
}
