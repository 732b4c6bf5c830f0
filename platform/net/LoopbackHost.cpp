// The loopback rule for plain http.
#include "platform/net/LoopbackHost.h"

#include <arpa/inet.h>

namespace pf {

// Decides from the text alone, without a name lookup, trying localhost, then IPv4, then IPv6.
bool isLoopbackHost(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        // In host order the first octet is the top byte, so 0x7F000001 >> 24 gives 127.
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    std::string bare = host.size() > 2 && host.front() == '[' && host.back() == ']'
                           ? host.substr(1, host.size() - 2)
                           : host;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace pf
