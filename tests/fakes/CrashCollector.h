// A stand-in for the crash-reporting service on the HTTP fixture (TLS): it answers settings
// requests with scripted property lists and takes report uploads apart (multipart body,
// "cls[file]" unpacked as a Session). Every request must carry the kit's user agent and
// developer token, and a device value that deciphers to a JSON object.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/HttpFixture.h"

namespace vltest {

struct CollectedReport {
    std::string fileName;                // the file part's file name
    std::string file;                    // the bytes of "cls[file]"
    std::string identifier;              // "cls[identifier]"
    std::vector<std::string> partNames;  // in body order
};

class CrashCollector {
  public:
    struct Keys {
        std::string apiKey = "e2c94b7a1f0d38e65a9c2b417d06f83ea5c1b9d2";
        std::string bundleIdentifier = "com.vorlin.journal";
        std::string developerToken = "c7d2e9a4b1f83056e2d9c4a7b0f18e3d5c6a92b4";
        char keyCharacter = '.';
        std::string keyReplacement = "%2E";
        bool requireDeviceValue = true;
    };
    static constexpr const char* kSubmissionPath = "/api/v2/reports";

    CrashCollector();
    explicit CrashCollector(Keys keys);

    HttpFixture& fixture() { return fixture_; }
    std::string endpoint() const { return fixture_.baseURL(); }
    std::string submissionURL() const { return fixture_.url(kSubmissionPath); }
    const std::string& caFile() const { return fixture_.caFile(); }

    // The settings reply: a property list with "identifier", "settings" and "status".
    static std::string settingsReply(const std::string& identifier, const std::string& settingsXML,
                                     const std::string& status = "");
    // Answers to settings requests: queued ones first, then the standing one.
    void queueSettingsAnswer(Answer answer);
    void setSettingsAnswer(Answer answer);
    // Answers to uploads: queued ones first (one each), then the standing one (200).
    void queueReportAnswer(Answer answer);
    void setReportAnswer(Answer answer);

    std::vector<RecordedRequest> settingsRequests() const;
    std::vector<CollectedReport> reports() const;
    // Uploads whatever their answer; reports() holds only the ones answered 2xx.
    size_t uploadCount() const;
    std::vector<std::string> rejections() const;
    std::vector<std::string> deviceValues() const;  // deciphered JSON objects

    // Takes a multipart body apart; nullopt with the reason when it breaks a rule.
    static std::optional<CollectedReport> parseUpload(const std::string& contentType,
                                                      const std::string& body, std::string* why);

  private:
    Answer handle(const RecordedRequest& request);
    bool checkHeaders(const RecordedRequest& request, std::string* why);
    Answer next(std::deque<Answer>& queued, const Answer& standing);

    Keys keys_;
    mutable std::mutex mutex_;
    std::deque<Answer> settingsQueue_, reportQueue_;
    Answer settingsAnswer_{.status = 404};
    Answer reportAnswer_{.status = 200};
    std::vector<RecordedRequest> settingsRequests_;
    std::vector<CollectedReport> reports_;
    size_t uploads_ = 0;
    std::vector<std::string> rejections_;
    std::vector<std::string> deviceValues_;
    // Last, so that it stops serving before the state its handlers use goes.
    HttpFixture fixture_{HttpFixture::Mode::TLS};
};

}  // namespace vltest
