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
    const QUrl url(root, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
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

QString PublishedSha256(const QByteArray &text)
{
    static const QRegularExpression hex(QStringLiteral("^\\s*([0-9A-Fa-f]{64})(?![0-9A-Fa-f])"));
    const QRegularExpressionMatch m = hex.match(QString::fromLatin1(text));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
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
