/*
 * Sends the user to the web feedback form and turns the clipboard into a PNG screenshot. One
 * replaceable opener, kept for the life of the process, stands between the URL check and the
 * desktop, so tests can catch the URL without starting a browser. The clipboard path prefers
 * ready-made PNG bytes and re-encodes other images through pngOf(), where an empty array means
 * failure.
 */
#include "ZembKit/ui/Shell/ZembFeedbackServiceDesktop.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <chrono>

#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace {

// Built on first use and empty until setURLOpener() fills it; openInBrowser() takes emptiness as
// the sign to use QDesktopServices.
ZembFeedbackService::URLOpener& installedOpener() {
    static ZembFeedbackService::URLOpener opener;
    return opener;
}

QByteArray pngOf(const QImage& image) {
    QByteArray png;
    if (image.isNull())
        return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may leave part of a file in the array, so it is emptied and the caller can
    // test isEmpty() alone.
    if (!image.save(&buffer, "PNG"))
        png.clear();
    return png;
}

}  // namespace

namespace ZembFeedbackService {

URLOpener setURLOpener(URLOpener opener) {
    URLOpener previous = std::move(installedOpener());
    installedOpener() = std::move(opener);
    return previous;
}

void openInBrowser(std::string_view appName, const ZembAppVersion& version, ZembFeedbackKind kind,
                   ZembLanguage language, const std::optional<std::string>& baseURL) {
    const std::optional<std::string> text = webFeedbackURL(appName, version, kind, language, baseURL);
    if (!text)
        return;
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    // The scheme is checked before an opener runs, so a URL with a scheme such as file: ends here.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return;
    if (installedOpener()) {
        installedOpener()(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

std::optional<ZembFeedbackScreenshot> readScreenshotFromPasteboard() {
    const QMimeData* contents = QGuiApplication::clipboard()->mimeData();
    if (contents == nullptr)
        return std::nullopt;
    QByteArray png = contents->hasFormat(QStringLiteral("image/png")) ? contents->data(QStringLiteral("image/png"))
                                                                       : QByteArray();
    if (png.isEmpty() && contents->hasImage())
        png = pngOf(qvariant_cast<QImage>(contents->imageData()));
    // Image types the platform did not turn into an image of its own (TIFF, JPEG, …).
    for (const QString& format : contents->formats()) {
        // The first format that decodes wins; one that does not leaves png empty and the next is
        // tried.
        if (!png.isEmpty())
            break;
        if (format.startsWith(QLatin1String("image/")))
            png = pngOf(QImage::fromData(contents->data(format)));
    }
    if (png.isEmpty())
        return std::nullopt;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return ZembFeedbackScreenshot::make("clipboard-" + ZembNumberFormat::integer(seconds) + ".png", "image/png",
                                        std::vector<std::uint8_t>(png.begin(), png.end()));
}

}  // namespace ZembFeedbackService
