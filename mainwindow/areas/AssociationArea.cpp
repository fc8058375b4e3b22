/*
 * Registers the program with the desktop as the handler for .torrent files and magnet links, and
 * writes the default save folder into the registry key named by InnoKey. Both jobs go through an
 * IBWAssociate helper from ObtainAssociate. That helper comes from the window context's
 * makeAssociate factory when one is set, and otherwise is a TBWAssociate built from the desktop
 * entry id and ExtractPackageArchive. Each public operation catches std::exception itself and logs
 * its class name and message, so no failure reaches the caller. IsFileAssociated only forwards to
 * ShellAssociation.
 */
#include "AssociationArea.h"

#include "ErrorLogUnit.h"
#include "PackageExtract.h"
#include "ProgramFile.h"
#include "RunAtLogon.h"
#include "ShellAssociation.h"
#include "WindowContext.h"
#include "WorkQueueUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <stdexcept>

namespace {
// The ProgId ".torrent" is registered under, and the value name added beneath
// ".torrent\OpenWithProgIds".
const char ProgId[] = "Brambleworth";
const char DesktopEntryId[] = "brambleworth.desktop";
const char InnoKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                       "{0034E9B7-20C1-4700-815D-DEC1F1181142}_is1";

// ObtainAssociate throws this when the factory yields null. Because it derives from
// std::runtime_error, the catch blocks below log it like any other exception.
class EOleSysError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The program path as the one argument before the files or links the
// desktop hands over.
QString OpenCommand(const QString &exe)
{
    // %U is the desktop entry field code for a list of URLs, so local files and magnet links both
    // arrive as arguments after the program path.
    return DesktopExecQuote(exe) + QStringLiteral(" %U");
}
} // namespace

TAssociationArea::TAssociationArea(TWindowContext &context) : TWindowArea(context) {}

std::unique_ptr<IBWAssociate> TAssociationArea::ObtainAssociate()
{
    // A factory set in the services, for example by a test, wins over the built-in TBWAssociate.
    std::unique_ptr<IBWAssociate> helper =
        m_context.Services().makeAssociate
            ? m_context.Services().makeAssociate()
            : std::make_unique<TBWAssociate>(QLatin1String(DesktopEntryId), QStringLiteral("Brambleworth"),
                                             &ExtractPackageArchive);
    // A factory may hand back null. Throwing here sends that case to the callers' catch-and-log
    // path instead of a null dereference.
    if (!helper) throw EOleSysError("The association helper could not be created");
    return helper;
}

bool TAssociationArea::IsFileAssociated(const QString &ext, const QString &progId)
{
    return ShellAssociation::IsFileAssociated(ext, progId);
}

void TAssociationArea::RegisterAssociation()
{
    try {
        const std::unique_ptr<IBWAssociate> helper = ObtainAssociate();
        // Every write below goes under the classes root.
        const quint32 root = IBWAssociate::ClassesRoot;
        const QString exe = ProgramFilePath();
        const QString command = OpenCommand(exe);
        // The desktop looks icons up by name; the program's file is no image.
        const QString icon = QStringLiteral("brambleworth");
        const QString progId = QLatin1String(ProgId);
        // The && chain stops at the first step that returns false, so later writes are skipped and
        // earlier ones stay in place; nothing is rolled back. The DDE application name is the
        // program's base name in upper case: a path ending in "brambleworth" gives "BRAMBLEWORTH".
        const bool done =
            helper->RegisterExtension(root, QStringLiteral(".torrent"), progId,
                                      QStringLiteral("BitTorrent MetaData File"), QStringLiteral("open"),
                                      command, icon, -1) &&
            helper->WriteClassesValue(root, QStringLiteral(".torrent\\OpenWithProgIds"), progId, QString()) &&
            helper->RegisterDdeCommand(root, progId, QStringLiteral("open"), QStringLiteral("DdeServerConv"),
                                       QFileInfo(exe).completeBaseName().toUpper(),
                                       QStringLiteral("[Open(\"%1\")]")) &&
            helper->RegisterExtension(root, QStringLiteral("Magnet"), QStringLiteral("Magnet"),
                                      QStringLiteral("URL:Magnet URI Protocol"), QStringLiteral("open"),
                                      command, icon, -1) &&
            helper->WriteClassesValue(root, QStringLiteral("Magnet"), QStringLiteral("Content Type"),
                                      QStringLiteral("application/x-magnet")) &&
            helper->WriteClassesValue(root, QStringLiteral("Magnet"), QStringLiteral("URL Protocol"),
                                      QString());
        // The desktop reads mimeapps.list afresh at every look-up: there is
        // no change notice to send.
        (void)done;
    } catch (const std::exception &e) {
        // Reached when the helper cannot be obtained or a step throws; whatever was written before
        // the throw stays.
        ErrorLog().Log("[RegisterAssociation] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
    }
}

bool TAssociationArea::UpdateInnoSavePath()
{
    try {
        const std::unique_ptr<IBWAssociate> helper = ObtainAssociate();
        // With no current settings object, an empty save path is written.
        const QString savePath = TSettingsObjects::Current() ? AddTorrentParamsObj().save_path : QString();
        // Only an exception counts as a failure.
        helper->WriteMachineValue(QLatin1String(InnoKey), QStringLiteral("Inno Setup CodeFile: SavePath"),
                                  savePath);
        // WriteMachineValue's result is not checked, so success means only that the helper was
        // obtained and nothing threw.
        return true;
    } catch (const std::exception &e) {
        ErrorLog().Log("[UpdateInnoSavePath] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
        // Callers see false only for a thrown exception, and that case has already been logged.
        return false;
    }
}
