// Private to the web view: the process's engine profile, the platform's errors for failed
// loads, and conversions between the engine's values and ours.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

class QWebEngineProfile;

namespace pf::ui {

// One off-the-record profile for every web view alive; made again after the last one went.
std::shared_ptr<QWebEngineProfile> sharedWebProfile();
std::string configuredUserAgent();
void configureUserAgent(const std::string& userAgent);

// The URL error for an engine error code (net::Error) of a failed load of `url`.
Error webLoadError(int engineCode, const QUrl& url);

// A script's answer as the platform's string: numbers without a needless fraction, booleans
// as "true"/"false", "" for everything else that is not a string.
std::string scriptResultString(const QVariant& value);

inline URL toURL(const QUrl& url) {
    return URL::parse(url.toString(QUrl::FullyEncoded).toStdString()).value_or(URL{});
}
inline QUrl toQUrl(const URL& url) {
    return QUrl(QString::fromStdString(url.absoluteString()), QUrl::StrictMode);
}

}  // namespace pf::ui
