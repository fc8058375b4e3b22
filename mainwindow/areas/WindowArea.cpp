#include "WindowArea.h"

#include "WindowContext.h"

#include <QAction>
#include <QMenu>

QAction *TWindowArea::NewCommand(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    m_context.AddAction(a);
    return a;
}
