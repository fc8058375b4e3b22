#pragma once
// The outside components the program is built on, with the versions actually
// linked or loaded, for the About box's acknowledgements.
#include <QList>
#include <QString>

struct TComponentCredit
{
    QString Name;
    QString Version; // empty when the component is not present
    QString Role;    // what the program uses it for
    QString Home;    // the project's web site
};

// libtorrent, OpenSSL, Boost, Qt, libcurl, libxml2, zlib, libclamav, the
// GeoIP library and its country data, and 7-Zip's format library, in that order.
QList<TComponentCredit> LinkedComponents();
// One acknowledgement line: "Name version - role (home)".
QString CreditLine(const TComponentCredit &credit);
