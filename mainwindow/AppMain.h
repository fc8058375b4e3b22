#pragma once
// The program's main routine: single instance, start, run, orderly end.
#include <QString>
#include <QStringList>

class IPrompts;
class TSingleInstanceClient;

// The instance socket's name inside the runtime folder.
QString InstanceSocketName();

constexpr const char *ShuttingDownText = "Another instance is shutting down! Try again shortly.";
constexpr const char *StaleInstanceQuestion =
    "Another instance already exists and is shutting down!\nTry again shortly, or kill the process in task "
    "manager.\n\nDo you want Brambleworth to terminate the process for you?";
constexpr const char *TerminateFailedText = "Failed to terminate process for previous instance!";

// The second instance's whole run: ask whether the running one is shutting
// down (falling back to the stored flag when it does not answer), then show it
// and hand it the arguments (relative paths made absolute against cwd).
// Returns the process's exit code: 2 when the running instance did not take
// the arguments (they are then named in the message, so none is lost unseen).
int RunSecondInstance(TSingleInstanceClient &client, const QStringList &args, const QString &cwd,
                      IPrompts &prompts);

// A start that could not hand over: what went wrong (one sentence) and the
// arguments that were not opened, on stderr and, unless the start is hidden
// (-HIDE), on screen.
void ReportHandOverFailure(const QString &reason, const QStringList &args, IPrompts &prompts);
// The message's text.
QString HandOverFailureText(const QString &reason, const QStringList &args);

// argc is kept by reference: the application object reads the arguments
// again when the browser starts, and a switch may be added by then.
int BrambleworthMain(int &argc, char **argv);
