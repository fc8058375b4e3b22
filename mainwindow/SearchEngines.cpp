#include "SearchEngines.h"

#include "SearchEngineTable.h"

TWebSearchEngines DefaultWebSearchEngines()
{
    // The web engines are the first entries of the one search table.
    const TSearchTable table = DefaultSearchTable();
    TWebSearchEngines engines;
    for (int i = 0; i < WebSearchEngineCount; ++i) {
        const TSearchTableRec &r = table[size_t(i)];
        engines[size_t(i)] = TSearchEngineRec{r.Name, r.SearchUrl, r.Sep, r.Url, true};
    }
    return engines;
}

QString WebSearchHost(int index)
{
    if (index < 0 || index >= WebSearchEngineCount) return {};
    return SearchEntryHost(index);
}
