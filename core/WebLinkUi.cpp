/*
 * Checks an address first, then builds a QUrl from it and passes that to the replaceable opener
 * or, when none is set, to the desktop.
 */
#include "core/WebLinkUi.h"

#include "core/WebLink.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

TUrlOpener &urlOpener()
{
    // Built on first use, so it is ready even during another file's static initialisation.
    static TUrlOpener opener;
    return opener;
}

bool openUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (urlOpener())
        return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

} // namespace

void SetUrlOpener(TUrlOpener opener)
{
    urlOpener() = std::move(opener);
}

bool OpenWebAddress(const std::string &url)
{
    if (!IsWebAddress(url))
        return false;
    // Strict mode keeps Qt from repairing the text, so what was checked is what gets opened.
    return openUrl(QUrl(QString::fromLatin1(url.data(), static_cast<int>(url.size())), QUrl::StrictMode));
}

bool OpenMailAddress(const std::string &address)
{
    if (!IsMailAddress(address))
        return false;
    return openUrl(QUrl(QStringLiteral("mailto:") +
                            QString::fromLatin1(address.data(), static_cast<int>(address.size())),
                        QUrl::StrictMode));
}
