#include "RibbonLanguage.h"

#include "DialogHost.h"
#include "ErrorLogUnit.h"
#include "ImageLists.h"
#include "LanguageUnit.h"
#include "Registry.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>

namespace RibbonLanguage {

QString LanguageCode(int index)
{
    return ::LanguageCode(index);
}

int WindowLanguageIndex(const QWidget *window)
{
    return window ? window->property(TagProperty).toInt() : 0;
}

void ApplyLanguageToForms(int index)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        w->setProperty(TagProperty, index);
    DialogHost().LanguageIndex = index;
}

bool SetLanguage(int index)
{
    ApplyLanguageToForms(index);
    TRegistry reg;
    if (reg.OpenKey(QStringLiteral("Software\\Brambleworth"), true) &&
        reg.WriteString(QStringLiteral("Language"), LanguageCode(index)))
        return true;
    ErrorLog().Log("[SetLanguage] the language %s could not be stored", LanguageCode(index));
    return false;
}

bool ChooseLanguage(int entry, int currentIndex)
{
    if (entry == currentIndex) return false;
    SetLanguage(entry);
    return true;
}

} // namespace RibbonLanguage

TLanguageList::TLanguageList(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("dxBarListItemLanguage"));
    // A large button like its neighbours in the ribbon.
    setIcon(ImageLists::CommandIcon(objectName()));
    setIconSize(QSize(32, 32));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setAutoRaise(true);
    auto *menu = new QMenu(this);
    auto *group = new QActionGroup(this);
    for (int i = 0; i < LanguageCount; ++i) {
        QAction *a = menu->addAction(QString());
        a->setCheckable(true);
        a->setChecked(i == 0);
        group->addAction(a);
        m_entries.append(a);
        connect(a, &QAction::triggered, this, [this, i] { emit chosen(i); });
    }
    setMenu(menu);
    Translate(0);
}

void TLanguageList::Translate(int languageIndex)
{
    setText(LanguageText(32, languageIndex));
    for (int i = 0; i < m_entries.size(); ++i)
        m_entries.at(i)->setText(LanguageText(11 + i, languageIndex));
}

void TLanguageList::SetChosen(int entry)
{
    if (QAction *a = Entry(entry)) a->setChecked(true);
}

int TLanguageList::Chosen() const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i)->isChecked()) return i;
    return 0;
}

QAction *TLanguageList::Entry(int entry) const
{
    return entry >= 0 && entry < m_entries.size() ? m_entries.at(entry) : nullptr;
}
