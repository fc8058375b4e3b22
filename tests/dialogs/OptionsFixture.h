/*
 * Provides a host for the options panels that counts and records every call instead of acting,
 * plus helpers over the user registry value the panels keep the save folder in. TFakeOptionsHost
 * creates named checkable actions under its owner object and returns them through Action. Its
 * public flags and answers let a test choose, before clicking a panel control, how association,
 * the installer record and the folder dialog will respond. FlushDeletes lets a test observe
 * widgets freed by deleteLater without running an event loop.
 */
#pragma once
// A window stand-in for the options page: real actions under the main
// window's names, and a record of every other call the panels make.
#include "OptionsHost.h"
#include "Registry.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>

namespace optionstest {

class TFakeOptionsHost : public IOptionsHost
{
public:
    // Parent of every created action, so the actions are freed with the host.
    QObject owner;
    QHash<QString, QAction *> actions;
    int alertMaskCalls = 0;
    int registerCalls = 0;
    int innoCalls = 0;
    int closeCalls = 0;
    // What IsFileAssociated reports; RegisterAssociation sets it only while registerSucceeds is
    // true.
    bool associated = false;
    bool registerSucceeds = true;
    bool innoSucceeds = true;
    std::optional<QString> folderAnswer; // nullopt: the dialog is cancelled
    QStringList folderAsked;             // "title|start"
    QStringList warnings;
    // save_path as it stood when the installer record was written.
    QString innoSavePath;

    // Builds one checkable action per listed name; each starts unchecked, as QAction does by
    // default.
    TFakeOptionsHost()
    {
        for (const char *name : {"actRunAtWindowsStartup", "actSendToTrayOnMinimize", "actSendToTrayOnClose",
                                 "actConfirmOnClose", "actShowInfoTips", "actAbortOnShutdown",
                                 "actSaveWindowLayout", "actSaveInternalLayout", "actAlwaysPerformCheck",
                                 "actMonitorSavePath", "actCloseProgram", "actShutdownWindows"}) {
            auto *a = new QAction(QString::fromLatin1(name), &owner);
            a->setCheckable(true);
            actions.insert(QString::fromLatin1(name), a);
        }
    }

    // Returns null for any name not created in the constructor.
    QAction *Action(const QString &name) const override { return actions.value(name, nullptr); }
    // Panels copy this value into their Tag, which the tests compare with 2.
    int LanguageTag() const override { return 2; }
    void SetAlertMask() override { ++alertMaskCalls; }
    bool IsFileAssociated(const QString &ext, const QString &progId) const override
    {
        // True only for this exact extension and program id pair, and only after association has
        // been set.
        return ext == QLatin1String(".torrent") && progId == QLatin1String("Brambleworth") && associated;
    }
    void RegisterAssociation() override
    {
        ++registerCalls;
        if (registerSucceeds) associated = true;
    }
    bool UpdateInnoSavePath() override
    {
        ++innoCalls;
        // Copies the live save_path at the moment of the call, so a test can tell whether the
        // panel stored the new folder before asking for the installer record.
        innoSavePath = AddTorrentParamsObj().save_path;
        return innoSucceeds;
    }
    void CloseSettings() override { ++closeCalls; }
    std::optional<QString> ChooseFolder(const QString &title, const QString &start) override
    {
        // Records the request before answering, so a cancelled dialog is still counted in
        // folderAsked.
        folderAsked << title + '|' + start;
        return folderAnswer;
    }
    void ShowWarning(const QString &text) override { warnings << text; }
    QWidget *Window() const override { return nullptr; }

    // Both helpers dereference the lookup directly, so the name must be one the constructor
    // created.
    bool Checked(const char *name) const { return actions.value(QString::fromLatin1(name))->isChecked(); }
    void SetChecked(const char *name, bool on) { actions.value(QString::fromLatin1(name))->setChecked(on); }
};

// The user's "SavePath" record, as the installer and the panel keep it.
inline std::optional<QString> StoredSavePath()
{
    TRegistry registry(RegistryRoot::CurrentUser);
    // Opened with false, unlike the writer's true; when the open fails the result is nullopt
    // rather than an empty string.
    if (!registry.OpenKey(QStringLiteral("Software\\Brambleworth"), false)) return std::nullopt;
    return registry.ReadString(QStringLiteral("SavePath"));
}

inline void ForgetSavePath()
{
    TRegistry registry(RegistryRoot::CurrentUser);
    if (registry.OpenKey(QStringLiteral("Software\\Brambleworth"), false))
        registry.DeleteValue(QStringLiteral("SavePath"));
}

inline void WriteSavePath(const QString &path)
{
    TRegistry registry(RegistryRoot::CurrentUser);
    // The result of opening is not checked before the write.
    registry.OpenKey(QStringLiteral("Software\\Brambleworth"), true);
    registry.WriteString(QStringLiteral("SavePath"), path);
}

// Frees what deleteLater left.
inline void FlushDeletes()
{
    // Without an event loop, objects queued by deleteLater are only freed when their
    // deferred-delete events are sent here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace optionstest
