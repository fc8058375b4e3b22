#pragma once
// The program's links with the desktop: the association of torrent files and
// magnet links, and the installer's record of the default save folder.
#include "WindowArea.h"

#include <QString>
#include <memory>

class IBWAssociate;

class TAssociationArea : public TWindowArea
{
    Q_OBJECT

public:
    explicit TAssociationArea(TWindowContext &context);

    static bool IsFileAssociated(const QString &ext, const QString &progId);
    // Failures are logged; the association is left as far as it got.
    void RegisterAssociation();
    // False (and logged) only when the helper could not be reached.
    bool UpdateInnoSavePath();

private:
    std::unique_ptr<IBWAssociate> ObtainAssociate();
};
