/*
 * Checks whether addresses are web pages a browser may open, and builds mailto links through QUrl.
 */
#include "core/links.h"

namespace links {

bool isWebPage(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QUrl mailto(const QString& address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // DecodedMode takes the address as literal text, so QUrl itself encodes any characters a URL
    // cannot hold.
    url.setPath(address, QUrl::DecodedMode);
    return url;
}

}  // namespace links
