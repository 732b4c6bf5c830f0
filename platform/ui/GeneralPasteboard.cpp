// The general pasteboard over Qt's clipboard, and the recording one.
#include "platform/ui/GeneralPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QUrl>

#include "platform/ui/QtBridge.h"
#include "platform/ui/QtRuntime.h"

namespace pf::ui {

namespace {
// Hands out one pasteboard for the whole process, made over the desktop clipboard on first request
// unless another was installed. The desktop one passes reads and writes straight to Qt and keeps
// only a count of change signals. The recording one holds a single item in memory, so each write
// clears the other kinds, moves the count on and adds to a log. This mutex guards only the shared
// pointer, not the calls made on the pasteboard behind it.
std::mutex gPasteboardMutex;
std::shared_ptr<GeneralPasteboard> gPasteboard;

QClipboard* clipboard() {
    ensureQtApplication();
    return QGuiApplication::clipboard();
}

// Prefers a real URL entry, taking the first of several, and otherwise tries the plain text. An
// empty QUrl means there is none.
QUrl pastedURL(const QMimeData* data) {
    if (!data)
        return {};
    if (data->hasUrls() && !data->urls().isEmpty())
        return data->urls().front();
    // Most programs copy a link as plain text only.
    QString text = data->text().trimmed();
    QUrl url(text, QUrl::StrictMode);
    // Plain words and "example.com" fail for want of a scheme. A one-letter scheme is refused
    // because a drive path such as "C:/notes" would parse as one.
    if (!url.isValid() || url.scheme().isEmpty() || url.scheme().size() < 2 || text.contains(' '))
        return {};
    return url;
}
}  // namespace

std::shared_ptr<GeneralPasteboard> GeneralPasteboard::shared() {
    std::lock_guard lock(gPasteboardMutex);
    if (!gPasteboard)
        gPasteboard = std::make_shared<DesktopPasteboard>();
    return gPasteboard;
}

// Callers that already hold the previous pasteboard keep it alive and go on using it. Installing
// nullptr makes the next shared() build a fresh desktop one.
void GeneralPasteboard::install(std::shared_ptr<GeneralPasteboard> pasteboard) {
    std::lock_guard lock(gPasteboardMutex);
    gPasteboard = std::move(pasteboard);
}

// Counts the clipboard's changes, which include those of other programs.
struct DesktopPasteboard::Watch {
    long changes = 0;
    QMetaObject::Connection connection;
};

DesktopPasteboard::DesktopPasteboard() : watch_(std::make_unique<Watch>()) {
    // The slot captures the Watch itself, whose heap address stays fixed for as long as watch_
    // owns it.
    Watch* watch = watch_.get();
    watch->connection =
        QObject::connect(clipboard(), &QClipboard::dataChanged, [watch] { ++watch->changes; });
}

DesktopPasteboard::~DesktopPasteboard() {
    // The connection has no receiver object to end it, so it must be cut here, before watch_ is
    // freed and the slot's pointer dangles.
    QObject::disconnect(watch_->connection);
}

std::optional<std::string> DesktopPasteboard::string() {
    const QMimeData* data = clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

void DesktopPasteboard::setString(const std::string& text) {
    clipboard()->setText(QString::fromStdString(text));
}

std::optional<std::string> DesktopPasteboard::url() {
    QUrl url = pastedURL(clipboard()->mimeData());
    if (url.isEmpty())
        return std::nullopt;
    // Percent-encoded in full, so the result is plain ASCII.
    return url.toString(QUrl::FullyEncoded).toStdString();
}

void DesktopPasteboard::setURL(const std::string& url) {
    auto* data = new QMimeData;
    QUrl parsed(QString::fromStdString(url));
    data->setUrls({parsed});
    // The text is the string as given, not the parsed URL written back. Both forms go into one
    // QMimeData because setting it replaces the clipboard's whole content.
    data->setText(QString::fromStdString(url));
    // The clipboard takes ownership of `data`, so it is not deleted here.
    clipboard()->setMimeData(data);
}

std::shared_ptr<pf::Image> DesktopPasteboard::image() {
    QImage pixels = clipboard()->image();
    if (pixels.isNull())
        return nullptr;
    return fromQImage(pixels, 1);
}

void DesktopPasteboard::setImage(const std::shared_ptr<const pf::Image>& image) {
    // A null image leaves the clipboard as it was rather than clearing it.
    if (!image)
        return;
    clipboard()->setImage(toQImage(*image));
}

long DesktopPasteboard::changeCount() {
    // Our own writes are seen through the same signal once Qt delivers it; the count is read
    // after pending events so that a write is counted before it is read back.
    QCoreApplication::sendPostedEvents();
    return watch_->changes;
}

std::optional<std::string> RecordingPasteboard::string() {
    std::lock_guard lock(mutex_);
    // A stored URL reads as text too, matching the desktop pasteboard, where setURL() adds a text
    // form.
    if (string_)
        return string_;
    return url_;
}

void RecordingPasteboard::setString(const std::string& text) {
    std::lock_guard lock(mutex_);
    string_ = text;
    url_.reset();
    image_.reset();
    ++changes_;
    writes_.push_back("string:" + text);
}

std::optional<std::string> RecordingPasteboard::url() {
    std::lock_guard lock(mutex_);
    return url_;
}

void RecordingPasteboard::setURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    string_.reset();
    url_ = url;
    image_.reset();
    ++changes_;
    writes_.push_back("url:" + url);
}

std::shared_ptr<pf::Image> RecordingPasteboard::image() {
    std::lock_guard lock(mutex_);
    return image_;
}

void RecordingPasteboard::setImage(const std::shared_ptr<const pf::Image>& image) {
    // A null image is no write: the item, the count and the log all stay as they are.
    if (!image)
        return;
    std::lock_guard lock(mutex_);
    string_.reset();
    url_.reset();
    image_ = std::const_pointer_cast<pf::Image>(image);  // images never change once made
    ++changes_;
    auto size = image->size();
    // Fractions are dropped, so a size of 10.5 by 20 is logged as "image:10x20".
    writes_.push_back("image:" + std::to_string(int(size.width)) + "x" +
                      std::to_string(int(size.height)));
}

long RecordingPasteboard::changeCount() {
    std::lock_guard lock(mutex_);
    return changes_;
}

std::vector<std::string> RecordingPasteboard::writes() const {
    // The log is copied under the lock, so later writes do not alter what the caller holds.
    std::lock_guard lock(mutex_);
    return writes_;
}

}  // namespace pf::ui
