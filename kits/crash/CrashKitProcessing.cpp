// The crash kit's processing pass: settings, the reports left by earlier runs, the user's
// consent, the sending and its retries.
#include <algorithm>
#include <cctype>

#include "kits/crash/CRKLog.h"
#include "kits/crash/CRKRequestHeaders.h"
#include "kits/crash/CRKUtils.h"
#include "kits/crash/CrashKit.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"

namespace crashkit {
namespace {

// Runs one processing pass at a time: processCrashes() claims the pass, runPass() prepares the
// settings and the writer, and detectNewCrashReports() rebuilds the pending list from disk. The
// pass then sends at once, or waits for the prompt, whose answer arrives in clickedButtonAtIndex()
// and finishes on a new thread. Either way endPass() runs once per pass and starts a follow-up if
// one was requested. stateMutex_ guards what the threads and the prompt share; it is not
// recursive, so settings() must not be called while it is held.
std::string lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may give.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void CrashKit::processCrashes() {
    {
        std::lock_guard lock(stateMutex_);
        if (passRunning_) {  // passes never overlap: this one follows the running one
            // A flag and not a count: three requests during one pass lead to a single follow-up
            // pass.
            passRequested_ = true;
            return;
        }
        passRunning_ = true;
    }
    // True means the prompt is still open, so the pass stays claimed and clickedButtonAtIndex()
    // ends it.
    if (!runPass())
        endPass();
}

void CrashKit::endPass() {
    std::function<void(CrashKit&)> hook;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the hook runs without mutex_ held and may call methods that take it.
        hook = hook_;
    }
    if (hook)
        hook(*this);
    // Counted after the hook returns and while passRunning_ is still set, so a processCrashes()
    // call from the hook becomes a follow-up instead of a nested pass.
    passes_.fetch_add(1);
    bool again = false;
    {
        std::lock_guard lock(stateMutex_);
        // Reading the request and giving up the pass share one lock: an earlier request is served
        // by the thread below, a later one finds the pass free and runs itself.
        again = passRequested_;
        passRequested_ = false;
        passRunning_ = false;
    }
    if (again)  // unjoined: serves the never-destroyed shared kit and ends with its pass
        pf::Thread::detach("CrashKit processing", [this] { processCrashes(); });
}

bool CrashKit::runPass() {
    CRKCrashReporter& core = reporter();
    auto headerSettings = CRKHeaderSettings::fromDefaults(*pf::UserDefaults::standard());
    CRKRequestHeaders::generateStaticHeaderValues(bundleIdentifier(), apiKey(), *core.logWriter(),
                                                  headerSettings);
    CRKSettings* current = settings();
    // Settings are created by the first pass that succeeds and reused by later ones. Passes never
    // overlap, so two of them cannot both create the object, and the raw pointer stays good after
    // the lock is released.
    if (current == nullptr) {
        auto loaded = CRKSettings::create(apiKey(), bundleIdentifier(), bundleVersion(),
                                          shortBundleVersion(), dataDirectory());
        std::lock_guard lock(stateMutex_);
        settings_ = std::move(loaded);
        current = settings_.get();
    }
    // Ends the pass before the report directory is read, so waiting reports stay on disk and no
    // retry is scheduled.
    if (current == nullptr || !current->shouldReportCrashes()) {
        crkDebugLog("[CrashKit] Crash report collection disabled.");
        return false;
    }
    core.updateWriterWithSettings(*current);
    core.setLogBufferSize(current->logBufferSize());
    core.setMaxKeyValuePairs(current->maxCustomKeyValuePairs());
    core.updateRunningProcesses();
    core.updateNetworkInterfaces();
    return detectNewCrashReports();
}

CRKSettings* CrashKit::settings() const {
    std::lock_guard lock(stateMutex_);
    return settings_.get();
}

// Replaces pending_ with what the directory holds now, so reports that failed to send come back on
// the next pass without being carried over in memory.
bool CrashKit::detectNewCrashReports() {
    crkDebugLog("[CrashKit] Checking for crash reports...");
    CRKCrashReporter& core = reporter();
    std::vector<std::shared_ptr<CRKSessionReport>> found;
    pf::Error error;
    auto names = pf::FileManager::contentsOfDirectory(core.crashReportDirectory(), &error);
    if (!names) {
        crkDebugLog("[CrashKit] Error Fetching Contents of Crash Report Dir: %s",
                    error.debugDescription().c_str());
    }
    // An unreadable directory counts as an empty one: the pass ends below with no reports and the
    // retry index back at 0.
    for (const auto& name : names.value_or(std::vector<std::string>{})) {
        std::string path = core.crashReportDirectory() + "/" + name;
        if (pf::URL::fileURL(path).pathExtension() != "cls")
            continue;
        crkDebugLog("[CrashKit] Found report %s.", path.c_str());
        {
            std::lock_guard lock(stateMutex_);
            // Without this check a report whose file could not be deleted would be sent again on
            // every pass.
            if (delivered_.count(path) != 0)
                continue;  // sent already; its removal failed
        }
        pf::Error readError;
        std::optional<std::string> data = core.loadPendingCrashReportDataAtPath(path, &readError);
        if (!data) {
            crkDebugLog("[CrashKit] Could not read report %s: %s", path.c_str(),
                        readError.localizedDescription.c_str());
        }
        if (auto report =
                CRKSessionReport::reportWithCrashFilePath(path, data, core.crashReportDirectory()))
            found.push_back(std::move(report));
    }
    {
        // Stored before the marker is handled, so a delegate told of the crash already sees the
        // right pendingReportCount().
        std::lock_guard lock(stateMutex_);
        pending_ = found;
    }
    // Must come before any sending: it reads custom keys out of a stored report, and sending
    // deletes those files.
    removeMarkerFile();
    if (found.empty()) {
        crkDebugLog("[CrashKit] No report(s) found.");
        std::lock_guard lock(stateMutex_);
        // The back-off starts over only here, when a pass finds nothing left, not right after a
        // successful sending.
        retryIndex_ = 0;
        return false;
    }
    // The user is asked whenever the settings say so, whatever was reported meanwhile.
    if (settings()->requestUserPermissionBeforeSendingCrashReports()) {
        pf::DispatchQueue::main()->async([this] { sendReportsWithUserApproval(); });
        return true;
    }
    sendReportsWithApplicationApproval();
    return false;
}

void CrashKit::sendReportsWithUserApproval() {
    CRKSettings* s = settings();
    // An empty title stands for no cancel button.
    std::string cancel = s->interactivePromptShouldIncludeCancelButton()
                             ? s->interactivePromptCancelButtonTitle()
                             : "";
    auto alert = std::make_shared<pf::ui::AlertView>(
        s->interactivePromptTitle(), s->interactivePromptMessage().value_or(""), this, cancel);
    long send = alert->addButtonWithTitle(s->interactivePromptSendButtonTitle());
    long always = -1337;
    if (s->interactivePromptShouldIncludeAlwaysSendButton())
        always = alert->addButtonWithTitle(s->interactivePromptAlwaysSendButtonTitle());
    {
        // The indices are stored before show(), so an answer cannot arrive ahead of them. alert_
        // keeps the alert alive until then.
        std::lock_guard lock(stateMutex_);
        sendButtonIndex_ = send;
        alwaysSendButtonIndex_ = always;
        alert_ = alert;
    }
    alert->show();
}

void CrashKit::clickedButtonAtIndex(pf::ui::AlertView& alert, long index) {
    long always;
    {
        std::lock_guard lock(stateMutex_);
        always = alwaysSendButtonIndex_;
        alert_.reset();
    }
    // Cancel deletes the reports and ends the pass here. Any other button sends, and "always send"
    // also saves the choice.
    if (index == alert.cancelButtonIndex) {
        ignoreReports();
        endPass();
        return;
    }
    if (index == always)
        CRKSettings::setUserDesiresReportsAlwaysBeSent(true);
    // Unjoined: serves the never-destroyed shared kit and ends with its pass.
    pf::Thread::detach("CrashKit sending", [this] {
        sendReportsWithApplicationApproval();
        endPass();
    });
}

void CrashKit::ignoreReports() {
    std::vector<std::shared_ptr<CRKSessionReport>> reports;
    {
        std::lock_guard lock(stateMutex_);
        // Swapping empties pending_ under the lock, so the file removals run without holding it.
        reports.swap(pending_);
    }
    for (auto& report : reports)
        report->remove();
}

void CrashKit::sendReportsWithApplicationApproval() {
    std::vector<std::shared_ptr<CRKSessionReport>> reports;
    {
        std::lock_guard lock(stateMutex_);
        sendFailed_ = false;
        // Copied, not taken: pendingReportCount() keeps its value until the next detection or a
        // cancel.
        reports = pending_;
    }
    CRKSettings* s = settings();
    std::string url = s->crashSubmissionURL();
    if (!url.empty() && !isAcceptableSubmissionURL(url)) {
        crkDebugLog("[CrashKit] Refusing submission URL %s: https to the endpoint's host only",
                    url.c_str());
        // A refused URL is handled like a missing one: the reports stay on disk, and no retry is
        // scheduled.
        url.clear();
    }
    if (url.empty()) {
        crkDebugLog("[CrashKit] Crash submission URL is empty! Aborting.");
        reportedException_.store(false);
        return;
    }
    bool failed = false;
    for (auto& report : reports) {
        // Simulator reports are dropped unsent unless the settings collect them, and this does not
        // count as a failure.
        if (CRKUtils::isSimulator() && !s->collectOnSimulator()) {
            report->remove();
        } else if (report->sendToURL(pf::URL::parse(url))) {
            report->remove();
            std::lock_guard lock(stateMutex_);
            // Recorded whether or not the removal worked; detectNewCrashReports() skips these
            // paths.
            delivered_.insert(report->path());
        } else {
            // One failure does not stop the loop. If the second of three reports fails, the other
            // two are still removed and a single retry follows.
            failed = true;
        }
    }
    std::lock_guard lock(stateMutex_);
    sendFailed_ = failed;
    if (failed) {
        // Successive failures wait 10, 20, 30, 60, 120 and then 300 seconds. The index stops at 5,
        // the last entry, so later failures keep waiting 300 and never read past the array.
        double delay = kRetryDelays[retryIndex_];
        pf::DispatchQueue::main()->async(
            [this, delay] { retryProcessingCrashesAfterDelay(delay); });
        if (retryIndex_ < 5)
            ++retryIndex_;
    }
    reportedException_.store(false);
}

void CrashKit::retryProcessingCrashesAfterDelay(double delay) {
    processCrashesAfterDelay(delay);
}

std::uint16_t CrashKit::retryIndex() const {
    std::lock_guard lock(stateMutex_);
    return retryIndex_;
}

std::size_t CrashKit::pendingReportCount() const {
    std::lock_guard lock(stateMutex_);
    return pending_.size();
}

// Hosts must match exactly apart from letter case, so a subdomain of the endpoint's host has to be
// listed in the setting itself. Without an acceptable endpoint only the setting can admit a host.
bool CrashKit::isAcceptableSubmissionURL(const std::string& text) {
    auto url = pf::URL::parse(text);
    if (!url || !isAcceptableEndpoint(text))
        return false;
    std::string host = lowered(url->host());
    if (auto endpoint = APIEndpoint()) {
        auto parsed = pf::URL::parse(*endpoint);
        if (parsed && lowered(parsed->host()) == host)
            return true;
    }
    auto allowed = pf::UserDefaults::standard()->stringArrayForKey(kSubmissionHostsKey);
    for (const auto& name : allowed.value_or(std::vector<std::string>{})) {
        if (lowered(name) == host)
            return true;
    }
    return false;
}

}  // namespace crashkit
