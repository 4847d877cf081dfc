// sha256.h — a SHA-256 digest in base64, as a Content-Security-Policy names a script, from
// the system's own library: OpenSSL's libcrypto on Linux, BCrypt on Windows. For the tests
// only: the simulator never hashes anything.
#pragma once

#include <string>
#include <string_view>

namespace varnel_sim::testing {

// "pbtK/2rJ60N/EetkHmCq8N9rt79LbPNxBUT8t/4e71s=" for the bytes of `text`; "" when the
// system's library refuses.
std::string sha256_base64(std::string_view text);

}  // namespace varnel_sim::testing
