#include "VendorService.h"

#include "Registry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace VendorService {

namespace {
const QString kKey = QStringLiteral("Software\\Brambleworth");
}

QString Root()
{
    TRegistry reg(RegistryRoot::CurrentUser);
    if (!reg.OpenKeyReadOnly(kKey)) return {};
    QString root = reg.ReadString(QString::fromLatin1(kRootValueName)).value_or(QString()).trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root.isEmpty()) return {};
    // Only a plain web root counts: a typo or another scheme is treated as none
    // rather than handed to the HTTP client or the desktop.
    QUrl url(root, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    // As the browser writes the addresses it navigates to, or the vendor's
    // pages are never recognised among them.
    url.setScheme(scheme);
    url.setHost(url.host().toLower());
    if ((scheme == QLatin1String("http") && url.port() == 80) ||
        (scheme == QLatin1String("https") && url.port() == 443))
        url.setPort(-1);
    root = url.toString(QUrl::FullyEncoded);
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

bool IsConfigured()
{
    return !Root().isEmpty();
}

QString Url(const QString &path)
{
    const QString root = Root();
    if (root.isEmpty()) return {};
    if (path.isEmpty()) return root;
    return path.startsWith(QLatin1Char('/')) ? root + path : root + QLatin1Char('/') + path;
}

QString PublishedSha256(const QByteArray &text, QString *why)
{
    static const QRegularExpression hex(QStringLiteral("^\\s*([0-9A-Fa-f]*)"));
    const QString digits = hex.match(QString::fromLatin1(text)).captured(1);
    if (digits.size() == 64) return digits.toLower();
    if (why) {
        if (text.trimmed().isEmpty())
            *why = QStringLiteral("the published checksum is empty");
        else
            *why = QStringLiteral("a checksum must be 64 hexadecimal digits; the published one has %1")
                       .arg(digits.size());
    }
    return {};
}

QString Sha256OfFile(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return {};
    return QString::fromLatin1(hash.result().toHex());
}

bool SetRoot(const QString &root)
{
    TRegistry reg(RegistryRoot::CurrentUser);
    if (!reg.OpenKey(kKey, true)) return false;
    return reg.WriteString(QString::fromLatin1(kRootValueName), root);
}

} // namespace VendorService
