#pragma once
// The user-interface language: index 0 English, 1 French, 2 German,
// 3 Spanish. Every top-level window carries the index in its "Tag" property,
// the dialogs copy it from the dialog host when they are made, and the
// registry store keeps it as the text value "Language".
#include <QToolButton>

class QAction;

namespace RibbonLanguage {

inline constexpr char TagProperty[] = "Tag";
inline constexpr char BalloonTitle[] = "Under Construction";
inline constexpr char BalloonText[] = "Feature not yet implemented...";

// "fr", "de", "es", and "en" for any other index.
QString LanguageCode(int index);
// A window's index (its "Tag"), 0 when it has none.
int WindowLanguageIndex(const QWidget *window);

// Every top-level window's "Tag" := index, and the dialog host's index.
void ApplyLanguageToForms(int index);
// ApplyLanguageToForms, then the store's "Language". False when the store
// could not be written (logged); the windows carry the new index all the same.
bool SetLanguage(int index);
// The language list's choice of entry while currentIndex is in use: nothing
// when they are equal; otherwise SetLanguage(entry). True when the
// "Under Construction" balloon is due (the choice changed something).
bool ChooseLanguage(int entry, int currentIndex);

} // namespace RibbonLanguage

// The "Language" list of the Help tab: a button whose menu ticks the chosen
// entry.
class TLanguageList : public QToolButton
{
    Q_OBJECT

public:
    explicit TLanguageList(QWidget *parent = nullptr);

    // Caption from text item 32, entries from items 11 to 14, at languageIndex.
    void Translate(int languageIndex);
    void SetChosen(int entry);
    int Chosen() const;
    QAction *Entry(int entry) const;

signals:
    void chosen(int entry);

private:
    QList<QAction *> m_entries;
};
