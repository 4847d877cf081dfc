/*
 * Hashes the text through a BCrypt provider and hash handle, releases both, then has
 * CryptBinaryToStringA write the base64.
 */
#include "sha256.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <vector>

namespace varnel_sim::testing {

std::string sha256_base64(std::string_view text) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return "";
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char digest[32];
  const bool hashed =
      BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
      BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())), static_cast<ULONG>(text.size()), 0) == 0 &&
      BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
  // `hash` is still null when its creation failed.
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!hashed) return "";
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  // Without a buffer the call gives the size with the closing NUL, 45 here; the second call sets
  // it to the 44 characters written, which the string takes.
  if (!CryptBinaryToStringA(digest, sizeof digest, flags, nullptr, &size)) return "";
  std::vector<char> out(size);
  if (!CryptBinaryToStringA(digest, sizeof digest, flags, out.data(), &size)) return "";
  return std::string(out.data(), size);
}

}  // namespace varnel_sim::testing
