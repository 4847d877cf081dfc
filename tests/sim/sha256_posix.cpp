/*
 * Hashes with OpenSSL's one-shot EVP_Digest, then encodes the digest as base64.
 */
#include "sha256.h"

#include <openssl/evp.h>

namespace varnel_sim::testing {

std::string sha256_base64(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) return "";
  // One byte more for EVP_EncodeBlock's closing NUL: 32 digest bytes take 44 characters plus it.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(size));
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

}  // namespace varnel_sim::testing
