#pragma once
// The four-language texts, looked up by item number and language index
// (0 English, 1 French, 2 German, 3 Spanish).
#include <QString>
#include <array>

using TLanguageStrings = std::array<const char *, 4>;

constexpr int LanguageCount = 4;
constexpr int LanguageTextCount = 102;

// Item n at the language index; an index out of range reads English, an item
// out of range reads empty.
QString LanguageText(int item, int languageIndex);

// The language's code as the store and the installer take it: "en", "fr",
// "de", "es"; English outside 0..3.
QString LanguageCode(int languageIndex);
