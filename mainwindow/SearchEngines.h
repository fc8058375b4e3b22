#pragma once
// The web search engines of the search box, in their fixed order. Only the
// Checked flags are read back from the store; the other texts always start
// from here. Search addresses are paths with one "%s" for the query; the
// hosts are supplied by the web search code.
#include "WindowOptions.h"

TWebSearchEngines DefaultWebSearchEngines();

// "http://host" of web engine index (0 to 16): the vendor's own search runs on
// its web service (VendorService), the others on their sites.
QString WebSearchHost(int index);
