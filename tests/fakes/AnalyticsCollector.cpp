// The analytics collection stand-in: a strict reader of the request record.
#include "tests/fakes/AnalyticsCollector.h"

#include <zlib.h>

#include <bit>
#include <stdexcept>

namespace vltest {
namespace {

// Decodes a binary request record and keeps the result for tests to inspect. A cursor over the
// body reads big-endian fields and throws when bytes run out; the envelope and session readers
// pull fields from it strictly in wire order. The static decode turns those exceptions into
// nullopt with a reason and checks the CRC-32 trailer. The HTTP handler checks method and headers
// first, then stores either the envelope or the reason under the mutex that the setter and the
// accessors also take.
struct Reader {
    const std::string& bytes;
    size_t at = 0;

    const uint8_t* take(size_t n) {
        // The cursor never passes the end, so the subtraction cannot wrap, whereas adding n to the
        // position could overflow for a huge n.
        if (bytes.size() - at < n) {
            throw std::runtime_error("truncated at byte " + std::to_string(at));
        }
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        at += n;
        return p;
    }
    // Folds bytes in most significant first, so 01 02 becomes 1 * 256 + 2 = 258. With n above 8
    // the leading bytes would be shifted out.
    uint64_t big(size_t n) {
        const uint8_t* p = take(n);
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            v = v << 8 | p[i];
        }
        return v;
    }
    uint16_t u16() { return static_cast<uint16_t>(big(2)); }
    int32_t i32() { return static_cast<int32_t>(big(4)); }
    int64_t i64() { return static_cast<int64_t>(big(8)); }
    // The cast through int8_t makes 0xFF read as -1, a value the gender field relies on.
    int byte() { return static_cast<int8_t>(big(1)); }
    double f64() { return std::bit_cast<double>(big(8)); }
    float f32() { return std::bit_cast<float>(static_cast<uint32_t>(big(4))); }
    bool boolean() {
        int b = byte();
        if (b != 0 && b != 1) {
            throw std::runtime_error("boolean byte " + std::to_string(b));
        }
        return b == 1;
    }
    // A 16-bit byte count precedes the text and there is no terminator, so embedded zero bytes
    // survive and the longest string is 65535 bytes.
    std::string string() {
        uint16_t n = u16();
        const uint8_t* p = take(n);
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    // The comparison uses the unsigned bits, so a one-byte 0xFF is matched by 255 and not by -1.
    void expect(uint64_t value, size_t n, const char* what) {
        if (big(n) != value) {
            throw std::runtime_error(std::string("unexpected ") + what);
        }
    }
};

CollectedSession readSession(Reader& r) {
    CollectedSession s;
    r.expect(1, 2, "record version");
    s.appVersion = r.string();
    s.start = r.i64();
    s.length = r.i64();
    r.i64();  // paused
    // Values that are not kept must still be read, because the next field is only found by passing
    // this one.
    r.string();
    r.string();
    s.internetAvailable = r.boolean();
    s.userID = r.string();
    r.expect(1, 1, "position flag");
    s.latitude = r.f64();
    s.longitude = r.f64();
    s.accuracy = r.f32();
    s.pageViews = r.i32();
    r.expect(0xFF, 1, "device status");
    s.gender = r.byte();
    if (s.gender < -1 || s.gender > 1) {
        throw std::runtime_error("gender");
    }
    // The eight-byte value is present only when the flag is 1; reading it regardless would shift
    // every later field.
    if (r.boolean()) {
        r.i64();
    }
    for (uint16_t n = r.u16(); n > 0; --n) {
        // The name is read in its own statement because the evaluation order of function arguments
        // is unspecified, and the count follows it on the wire.
        std::string name = r.string();
        s.eventCounts.emplace_back(std::move(name), r.i32());
    }
    s.events = r.u16();
    for (uint16_t n = 0; n < s.events; ++n) {
        r.u16();  // sequence number
        s.eventNames.push_back(r.string());
        // Each event carries a counted list of string pairs, which are passed over and not kept.
        for (uint16_t p = r.u16(); p > 0; --p) {
            r.string();
            r.string();
        }
        r.i64();  // start offset
        r.i64();  // duration
    }
    r.boolean();
    r.i32();
    s.errors = r.u16();
    for (uint16_t n = 0; n < s.errors; ++n) {
        CollectedError error;
        error.number = r.u16();
        r.i64();
        error.identifier = r.string();
        error.message = r.string();
        error.exception = r.string();
        s.errorList.push_back(std::move(error));
    }
    // The second count is read only if the first is zero, so an accepted record has consumed all
    // four bytes.
    if (r.u16() != 0 || r.u16() != 0) {
        throw std::runtime_error("ad impressions are never sent here");
    }
    return s;
}

CollectedEnvelope readEnvelope(Reader& r) {
    CollectedEnvelope e;
    r.expect(22, 2, "protocol version");
    // Request 3 brings two more 16-bit fields and 0 brings none; any other number is refused
    // because the layout after it would be unknown.
    if (uint16_t request = r.u16(); request == 3) {
        e.adContentKind = r.u16();
        e.appSpotRequested = r.u16();
        if (e.adContentKind > 5 || e.appSpotRequested > 1) {
            throw std::runtime_error("ad-content request");
        }
    } else if (request != 0) {
        throw std::runtime_error("ad-content request " + std::to_string(request));
    }
    r.i64();  // image cache time
    for (uint16_t n = r.u16(); n > 0; --n) {
        r.expect(1, 1, "stored image marker");
        r.i64();
    }
    e.deviceType = r.u16();
    if (e.deviceType != 2 && e.deviceType != 8) {
        throw std::runtime_error("device type");
    }
    r.expect(89, 2, "agent version");
    e.requestTime = r.i64();
    e.apiKey = r.string();
    e.appVersion = r.string();
    // Exactly three identifiers are accepted, in the order 2, 4, 3. The two digests are skipped
    // once their length of 20 is confirmed.
    r.expect(3, 2, "identifier count");
    r.expect(2, 2, "identifier type 2");
    r.expect(20, 2, "hardware digest length");
    r.take(20);
    r.expect(4, 2, "identifier type 4");
    r.expect(20, 2, "address digest length");
    r.take(20);
    r.expect(3, 2, "identifier type 3");
    e.persistentIdentifier = r.string();
    e.identifierStatus = r.byte();
    if (e.persistentIdentifier.size() != 38 || e.identifierStatus < 1 || e.identifierStatus > 4) {
        throw std::runtime_error("persistent identifier");
    }
    e.firstRun = r.i64();
    e.currentStart = r.i64();
    for (uint16_t n = r.u16(); n > 0; --n) {
        std::string key = r.string();
        e.facts[key] = r.string();
    }
    for (uint16_t n = r.u16(); n > 0; --n) {
        e.sessions.push_back(readSession(r));
    }
    return e;
}

}  // namespace

std::optional<CollectedEnvelope> AnalyticsCollector::decode(const std::string& body,
                                                            std::string* why) {
    try {
        // This check also keeps the size minus 4 computations below from wrapping around.
        if (body.size() < 4) {
            throw std::runtime_error("no checksum");
        }
        Reader r{body};
        CollectedEnvelope e = readEnvelope(r);
        // Fields must end exactly where the trailer begins: a 100-byte body must leave the cursor
        // at 96. A record whose fields ran on into the checksum fails here as well.
        if (r.at != body.size() - 4) {
            throw std::runtime_error("bytes after the last session");
        }
        e.checksum = static_cast<uint32_t>(r.big(4));
        // The checksum covers every byte except its own four.
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size() - 4));
        if (crc != e.checksum) {
            throw std::runtime_error("checksum mismatch");
        }
        return e;
    } catch (const std::exception& error) {
        if (why) {
            *why = error.what();
        }
        return std::nullopt;
    }
}

AnalyticsCollector::AnalyticsCollector() {
    fixture_.answer("/aas.do", [this](const RecordedRequest& request) { return handle(request); });
}

std::string AnalyticsCollector::host() const {
    return "127.0.0.1:" + std::to_string(fixture_.port());
}

void AnalyticsCollector::setAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<CollectedEnvelope> AnalyticsCollector::envelopes() const {
    std::lock_guard lock(mutex_);
    return envelopes_;
}

std::vector<std::string> AnalyticsCollector::rejections() const {
    std::lock_guard lock(mutex_);
    return rejections_;
}

// Decoding runs before the lock is taken, so the mutex is held only to record the outcome and copy
// the scripted answer.
Answer AnalyticsCollector::handle(const RecordedRequest& request) {
    std::string why;
    std::optional<CollectedEnvelope> envelope;
    if (request.method != "POST") {
        why = "method " + request.method;
    } else if (request.header("Content-Type") != "application/octet-stream") {
        why = "content type";
    } else if (request.header("Cookie") || request.header("Authorization")) {
        why = "credentials sent";
    } else {
        envelope = decode(request.body, &why);
    }
    std::lock_guard lock(mutex_);
    if (!envelope) {
        // A refused request gets status 400 with the reason whatever answer was scripted;
        // setAnswer affects accepted records only.
        rejections_.push_back(why);
        return Answer{.status = 400, .body = why, .contentType = "text/plain"};
    }
    envelopes_.push_back(std::move(*envelope));
    return answer_;
}

}  // namespace vltest
