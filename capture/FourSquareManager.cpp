// FourSquareManager: the venue search, the check-in and the photo upload with their overlay.
#include "capture/FourSquareManager.h"

#include "capture/CaptureSettings.h"
#include "capture/FourSquareClient.h"
#include "capture/HUDPresenter.h"
#include "capture/ServiceText.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"

namespace {

// Every overlay call goes to the main thread, whatever thread reports.
void onOverlay(std::function<void(HUDPresenter&)> change) {
    // The presenter is looked up when the change runs, not when it is queued; without one the
    // change is dropped.
    auto run = [change = std::move(change)] {
        if (std::shared_ptr<HUDPresenter> hud = HUDPresenter::shared()) {
            change(*hud);
        }
    };
    // On the main thread the change takes effect before onOverlay returns; from elsewhere it is
    // queued, so the closures must own what they capture.
    if (pf::isMainThread()) {
        run();
    } else {
        pf::DispatchQueue::main()->async(std::move(run));
    }
}

// The final overlay text, hidden after the delay, and the callback once it is gone.
void finish(const std::string& title, const std::string& subtitle, bool succeeded,
            const FourSquareManager::CheckInCallback& callback) {
    onOverlay([title, subtitle](HUDPresenter& hud) {
        hud.setTitle(title, subtitle);
        hud.setImage(FourSquareManager::kHUDIcon);
        hud.hideHudAfterDelay(FourSquareManager::kResultDelay);
    });
    // Scheduled apart from the overlay change, so the callback still comes after the 2 seconds
    // when there is no presenter. It may be empty.
    pf::DispatchQueue::main()->after(FourSquareManager::kResultDelay, [callback, succeeded] {
        if (callback) {
            callback(succeeded);
        }
    });
}

// A missing or non-string value becomes empty text, so an answer without a venue name can still be
// shown.
std::string textAt(const pf::Value& value) {
    const std::string* text = value.string();
    return text != nullptr ? *text : std::string();
}

void uploadPhoto(const std::shared_ptr<FourSquareClient>& shared, const std::string& checkinID,
                 const std::string& venueName, const std::string& token,
                 const std::shared_ptr<pf::Image>& photo,
                 const FourSquareManager::CheckInCallback& callback) {
    onOverlay([venueName](HUDPresenter& hud) {
        hud.showDeterminateHud("Checked into", venueName + "\n\nUploading photo..");
        hud.setProgress(0);
    });
    // The photo must not be null here; checkInAtPlace tests it before calling.
    std::optional<pf::Value::Data> jpeg = photo->JPEGRepresentation(1.0);
    if (!jpeg) {
        // The check-in has already gone through at this point, so false reports only the lost
        // photo.
        finish("Failed to upload photo for", venueName, false, callback);
        return;
    }
    // A plain client of the same address: the upload's answer need not be JSON.
    auto client = std::make_shared<NKHTTPClient>(shared->baseURL());
    pf::Value parameters(pf::Value::Dictionary{
        {"checkinId", pf::Value(checkinID)},
        {"oauth_token", pf::Value(token)},
        {"v", pf::Value(FourSquareManager::kCheckInVersion)},
    });
    // The form block below captures this copy by reference, so it has to run before this function
    // returns.
    std::string bytes(jpeg->begin(), jpeg->end());
    pf::URLRequest request = client->multipartFormRequestWithMethod(
        "POST", "v2/photos/add", parameters, [&bytes](NKMultipartFormData& form) {
            form.appendPartWithFileData(bytes, "entry", "entry.jpg", "image/jpeg");
        });
    auto operation = client->HTTPRequestOperationWithRequest(
        std::move(request),
        [client, venueName, callback](NKHTTPRequestOperation&, const pf::Value&) {
            finish("Uploaded photo for", venueName, true, callback);
        },
        [client, venueName, callback](NKHTTPRequestOperation&, const pf::Error&) {
            finish("Failed to upload photo for", venueName, false, callback);
        });
    operation->setUploadProgressBlock([](int64_t, int64_t written, int64_t expected) {
        // Guards the division when the total is zero or unknown. With 250 of 1000 bytes written
        // the overlay gets 0.25.
        if (expected > 0) {
            double progress = static_cast<double>(written) / static_cast<double>(expected);
            onOverlay([progress](HUDPresenter& hud) { hud.setProgress(progress); });
        }
    });
    client->enqueueHTTPRequestOperation(operation);
}

}  // namespace

bool FourSquareManager::canListVenues() {
    auto settings = CaptureSettings::current();
    // The token is enough by itself; a client ID counts only together with its secret.
    const bool credentials = settings->foursquareToken() ||
                             (settings->foursquareClientID() && settings->foursquareClientSecret());
    return credentials && FourSquareClient::sharedClient();
}

void FourSquareManager::listLocalVenuesOfLat(double latitude, double longitude,
                                             const std::optional<std::string>& query,
                                             VenuesCallback callback) {
    auto settings = CaptureSettings::current();
    std::shared_ptr<FourSquareClient> client = FourSquareClient::sharedClient();
    pf::Value parameters(pf::Value::Dictionary{
        {"ll", pf::Value(ServiceText::coordinates(latitude, longitude))},
        {"limit", pf::Value("60")},
        {"intent", pf::Value("checkin")},
        {"radius", pf::Value("10000")},
        {"v", pf::Value(kSearchVersion)},
    });
    std::optional<std::string> clientID = settings->foursquareClientID();
    std::optional<std::string> secret = settings->foursquareClientSecret();
    // The user's token wins over the application's credentials, and only one kind is sent.
    if (std::optional<std::string> token = settings->foursquareToken()) {
        parameters.set("oauth_token", pf::Value(*token));
    } else if (clientID && secret) {
        parameters.set("client_id", pf::Value(*clientID));
        parameters.set("client_secret", pf::Value(*secret));
    } else {
        // Dropping this copy of the pointer sends missing credentials down the same failure path
        // as a missing client; the shared client itself is not affected.
        client.reset();
    }
    if (!client) {
        if (callback) {
            // Runs before listLocalVenuesOfLat returns, on the caller's thread, unlike the answers
            // below.
            callback(std::nullopt);
        }
        return;
    }
    if (query && !query->empty()) {
        parameters.set("query", pf::Value(*query));
    }
    // The encoding is state of the shared client, and checkInAtPlace sets it to form encoding, so
    // each method sets its own just before its request.
    client->setParameterEncoding(NKParameterEncodingJSON);
    client->getPath(
        "v2/venues/search", parameters,
        [callback](NKHTTPRequestOperation&, const pf::Value& answer) {
            const pf::Value& venues = answer["response"]["venues"];
            if (callback) {
                // An empty array is a successful search with no venues; an answer with no array
                // there counts as a failure.
                callback(venues.array() != nullptr ? std::optional(venues) : std::nullopt);
            }
        },
        [callback](NKHTTPRequestOperation&, const pf::Error&) {
            if (callback) {
                callback(std::nullopt);
            }
        });
}

void FourSquareManager::checkInAtPlace(const std::string& venueID, const std::string& token,
                                       bool isPrivate, std::shared_ptr<pf::Image> photo,
                                       CheckInCallback callback) {
    std::shared_ptr<FourSquareClient> client = FourSquareClient::sharedClient();
    // Shown before the client is tested, so that the failure text below replaces a visible
    // overlay.
    onOverlay([](HUDPresenter& hud) { hud.showIndeterminateHud("Checking in...", ""); });
    if (!client) {
        finish("Failed to check in", "", false, callback);
        return;
    }
    client->setParameterEncoding(NKParameterEncodingForm);
    pf::Value parameters(pf::Value::Dictionary{
        {"venueId", pf::Value(venueID)},
        {"broadcast", pf::Value(isPrivate ? "private" : "public")},
        {"oauth_token", pf::Value(token)},
        {"v", pf::Value(kCheckInVersion)},
    });
    client->postPath(
        "v2/checkins/add", parameters,
        [client, token, photo, callback](NKHTTPRequestOperation&, const pf::Value& answer) {
            const pf::Value& checkin = answer["response"]["checkin"];
            std::string venueName = textAt(checkin["venue"]["name"]);
            const std::string* checkinID = checkin["id"].string();
            // The upload needs the new check-in's ID. Without an ID or a photo the check-in alone
            // is reported as a success.
            if (!photo || checkinID == nullptr) {
                finish("Checked into", venueName, true, callback);
            } else {
                // From here the callback belongs to uploadPhoto, which reports through finish, so
                // it must not be called here as well.
                uploadPhoto(client, *checkinID, venueName, token, photo, callback);
            }
        },
        [callback](NKHTTPRequestOperation&, const pf::Error&) {
            finish("Failed to check in", "", false, callback);
        });
}
