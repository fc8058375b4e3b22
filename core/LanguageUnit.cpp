#include "LanguageUnit.h"

namespace {

// Items not listed are read by no window and stay empty.
constexpr std::array<TLanguageStrings, LanguageTextCount> MakeTexts()
{
    std::array<TLanguageStrings, LanguageTextCount> t{};
    for (auto &item : t)
        item = {"", "", "", ""};
    t[3] = {"Product information:", "Description du produit:", "Produktinformation:", "Product information:"};
    t[5] = {"Acknowledgements:", "Remerciements:", "Acknowledgements:", "Acknowledgements:"};
    t[6] = {"Bandwidth Scheduler", "Gestionnaire de bande passante", "Bandwidth Scheduler",
            "Bandwidth Scheduler"};
    // The language names read the same in every language.
    t[11] = {"English", "English", "English", "English"};
    t[12] = {"Français", "Français", "Français", "Français"};
    t[13] = {"Deutsch", "Deutsch", "Deutsch", "Deutsch"};
    t[14] = {"Español", "Español", "Español", "Español"};
    t[32] = {"Language", "Langue", "Sprache", "Idioma"};
    t[39] = {"About", "À Propos", "Über uns", "A propósito de"};
    return t;
}

constexpr std::array<TLanguageStrings, LanguageTextCount> LanguageTexts = MakeTexts();

} // namespace

QString LanguageText(int item, int languageIndex)
{
    if (item < 0 || item >= LanguageTextCount) return {};
    if (languageIndex < 0 || languageIndex >= LanguageCount) languageIndex = 0;
    return QString::fromUtf8(LanguageTexts[size_t(item)][size_t(languageIndex)]);
}

QString LanguageCode(int languageIndex)
{
    static const char *const codes[LanguageCount] = {"en", "fr", "de", "es"};
    return QString::fromLatin1(languageIndex >= 0 && languageIndex < LanguageCount ? codes[languageIndex]
                                                                                   : codes[0]);
}
