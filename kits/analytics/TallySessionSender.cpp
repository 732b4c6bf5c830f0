// The analytics request record and its checksum.
#include "kits/analytics/TallySessionSender.h"

#include <zlib.h>

#include <cmath>

#include "kits/analytics/TallyFileCache.h"
#include "kits/analytics/TallyImageCache.h"
#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/foundation/DeviceInfo.h"

using P = TallyProtocolData;

// Builds the body of an upload and holds the settings and parsers it depends on. dataForSessions
// encodes the sessions, then writes the header, the device facts, the record count and the
// records, and closes with a CRC-32 over all of it. Settings and parsers are replaced whole under
// mutex_ and read as copies, so a user of them works with one consistent set even if they are
// changed meanwhile.
TallySessionSender::TallySessionSender(std::shared_ptr<TallySessionStore> store, Settings settings)
    : store_(std::move(store)), settings_(std::move(settings)) {}

void TallySessionSender::setSettings(Settings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

TallySessionSender::Settings TallySessionSender::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void TallySessionSender::setParsers(Parsers parsers) {
    std::lock_guard lock(mutex_);
    parsers_ = std::move(parsers);
}

std::string TallySessionSender::serverURL() const {
    // Taking one copy keeps the URL and the fallback host from two different sets of settings from
    // being mixed.
    Settings now = settings();
    return now.serverURL.empty() ? "https://" + now.collectionHost + kPath : now.serverURL;
}

void TallySessionSender::generateChecksumTableOnce() {
    // Asking zlib for its table has it ready before the first checksum; the pointer returned isn't
    // needed.
    get_crc_table();
}

uint32_t TallySessionSender::checksum(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        // zlib takes its length as a uInt, which a size_t may not fit. The running value is passed
        // on between chunks, so 2.5 GiB go through as 1, 1 and 0.5 GiB with the same result as one
        // pass.
        auto chunk = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
        crc = crc32(crc, bytes.data(), chunk);
        bytes = bytes.subspan(chunk);
    }
    return static_cast<uint32_t>(crc);
}

uint32_t TallySessionSender::appendSessionsDataChecksum(std::vector<uint8_t>& data) {
    // The checksum is taken before it is appended and so covers everything but itself. Bytes added
    // after this call would not be covered.
    uint32_t crc = checksum(data);
    P::appendInt(static_cast<int32_t>(crc), data);
    return crc;
}

void TallySessionSender::appendHeader(std::vector<uint8_t>& data, Flags flags) const {
    std::shared_ptr<TallySession> current = TallySession::currentSession();
    P::appendUshort(kProtocolVersion, data);
    std::shared_ptr<TallyImageCache> images;
    if (!flags.any()) {
        // With no flag set this field stands alone; otherwise two more values follow it, so the
        // header's length depends on the flags.
        P::appendUshort(0, data);
    } else {
        std::shared_ptr<TallyFileCache> files = TallyFileCache::createInstanceWithApiKey(
            current ? current->apiKey() : "", TallySession::getAgentVersion());
        images = TallyImageCache::createInstanceWithFileCache(files);
        P::appendUshort(3, data);
        // Only one value is written even when several flags are set, and the first match wins:
        // with videoAds and appCircle both on, it is 3.
        P::appendUshort(flags.reEngage ? 5 : flags.videoAds ? 3 : flags.appCircle ? 1 : 0, data);
        P::appendUshort(flags.appSpot ? 1 : 0, data);
    }
    // Without an image cache the timestamp and the count are still written, as zeros, so the
    // fields after them keep their order.
    std::vector<int64_t> ids = images ? images->storedIds() : std::vector<int64_t>{};
    P::appendLong(images ? images->cacheUpdateTimestamp() : 0, data);
    P::appendUshort(static_cast<uint16_t>(ids.size()), data);
    for (int64_t id : ids) {
        P::appendByte(1, data);
        P::appendLong(id, data);
    }
    P::appendUshort(TallyUtil::isIPad() ? 8 : 2, data);
    P::appendUshort(kAgentVersion, data);
    P::appendTimestamp(pf::Date::now(), data);
    P::appendString(current ? current->apiKey() : "", data);
    P::appendString(current ? current->appVersion() : "", data);
    P::appendUshort(3, data);
    P::appendUshort(2, data);
    P::appendShortData(TallySession::getMACBasedUID(), data);
    P::appendUshort(4, data);
    P::appendShortData(TallySession::getMACUID(), data);
    P::appendUshort(3, data);
    int status = 0;
    // The call fills in status, so it has to stay ahead of the line that writes it.
    P::appendString(TallySession::getCFUUIDBasedUIDAndStatus(&status), data);
    P::appendByte(status, data);
    P::appendTimestamp(store_->initialTimestamp(), data);
    // Without a current session the Unix epoch is written, so the field is present either way.
    P::appendTimestamp(current ? current->startTime() : pf::Date::fromUnixTime(0), data);
}

void TallySessionSender::appendFacts(std::vector<uint8_t>& data) const {
    pf::Rect bounds = TallyUtil::screenBounds();
    // The fraction is cut off rather than rounded, so 1079.9 becomes "1079" and the text has no
    // decimal point.
    auto whole = [](double v) { return std::to_string(static_cast<int64_t>(std::trunc(v))); };
    const std::pair<const char*, std::string> facts[] = {
        {"device.model.1", TallySession::devicePlatform()},
        {"device.os.version", pf::DeviceInfo::systemVersion()},
        {"scr.width", whole(bounds.width)},
        {"scr.height", whole(bounds.height)},
    };
    // This count must match the number of entries in the array above; adding a fact means raising
    // it too.
    P::appendUshort(4, data);
    for (const auto& [key, value] : facts) {
        P::appendString(key, data);
        P::appendString(value, data);
    }
}

std::vector<uint8_t> TallySessionSender::dataForSessions(const std::vector<Entry>& sessions,
                                                         Flags flags) const {
    // Live sessions are encoded first; stored records are used where they are, so that each
    // record's bytes are copied once, into a buffer sized for all of them.
    std::vector<pf::Value::Data> made;
    // records keeps pointers into this vector, so it must never reallocate. Each entry adds at
    // most one element, which makes this reservation sufficient; without it, a later emplace_back
    // could leave earlier pointers dangling.
    made.reserve(sessions.size());
    std::vector<const pf::Value::Data*> records;
    size_t total = 0;
    for (const Entry& entry : sessions) {
        const pf::Value::Data* record = std::get_if<pf::Value::Data>(&entry);
        if (const auto* session = std::get_if<std::shared_ptr<TallySession>>(&entry)) {
            try {
                // A null session, or one whose data() returns nothing, yields no record and is
                // left out.
                std::optional<pf::Value::Data> data = *session ? (*session)->data() : std::nullopt;
                record = data ? &made.emplace_back(std::move(*data)) : nullptr;
            } catch (...) {
                // The pointer is still null for a live session that throws, so that one is skipped
                // and the rest are sent.
                TallyUtil::handleException(std::current_exception());
            }
        }
        if (record) {
            records.push_back(record);
            total += record->size();
        }
    }
    std::vector<uint8_t> data;
    // The extra 1024 bytes are room for the header and the facts; a longer head is still correct
    // and only costs a reallocation.
    data.reserve(1024 + total);
    appendHeader(data, flags);
    appendFacts(data);
    // The count is that of the records gathered, not of the sessions asked for: three entries with
    // one left out give 2.
    P::appendUshort(static_cast<uint16_t>(records.size()), data);
    for (const pf::Value::Data* record : records) {
        data.insert(data.end(), record->begin(), record->end());
    }
    // This has to remain the last write to the buffer.
    appendSessionsDataChecksum(data);
    return data;
}
