// Installation UUID and card address for the writer state.
#include "kits/crash/CRKDeviceIdentifiers.h"

#include "kits/crash/CRKUtils.h"
#include "platform/foundation/UUID.h"
#include "platform/signalsafe/SafeIO.h"

namespace crashkit {

// Supplies two identifiers and copies them into the fixed buffers of the writer state. The UUID is
// made when the settings hold none and read back from there afterwards, while the card address is
// asked for on each call. After update(), readers of the state need neither the settings nor the
// network card.
std::string CRKDeviceIdentifiers::installationUUIDKey() {
    return std::string(kCRKVendorPrefix) + ".iuuid";
}

std::string CRKDeviceIdentifiers::installationUUID(pf::UserDefaults& defaults) {
    auto key = installationUUIDKey();
    // A stored empty text counts as none and is replaced by a new identifier.
    if (auto stored = defaults.stringForKey(key); stored && !stored->empty())
        return *stored;
    std::string fresh = pf::makeUUIDString();
    defaults.setObject(key, pf::Value(fresh));
    defaults.synchronize();  // the identifier of the installation must outlive a crash
    return fresh;
}

std::string CRKDeviceIdentifiers::macAddress() {
    std::uint8_t mac[6];
    if (clscrash_copy_mac_address(mac) != 0)
        return {};
    return *CRKUtils::hexStringWithBytes(mac, sizeof mac);
}

void CRKDeviceIdentifiers::update(clscrash_log_writer* state, pf::UserDefaults& defaults) {
    // The temporary strings live until the end of each statement, long enough for the copy.
    pf::signalsafe::copyText(state->installation_uuid, sizeof state->installation_uuid,
                             installationUUID(defaults).c_str());
    pf::signalsafe::copyText(state->mac_address, sizeof state->mac_address, macAddress().c_str());
}

}  // namespace crashkit
