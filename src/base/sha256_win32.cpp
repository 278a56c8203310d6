#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <array>

#include "base/sha256.h"

namespace tavrix {

namespace {

// Opened once and kept for the life of the process.
BCRYPT_ALG_HANDLE sha256Provider() {
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return h;
  }();
  return alg;
}

}  // namespace

struct Sha256::Ctx {
  BCRYPT_HASH_HANDLE hash = nullptr;
  Ctx() { BCryptCreateHash(sha256Provider(), &hash, nullptr, 0, nullptr, 0, 0); }
  ~Ctx() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const char> data) {
  // BCrypt takes no const input; it does not write to it.
  auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  BCryptHashData(ctx_->hash, p, static_cast<ULONG>(data.size()), 0);
}

std::string Sha256::hexDigest() {
  std::array<unsigned char, 32> sum{};
  BCryptFinishHash(ctx_->hash, sum.data(), static_cast<ULONG>(sum.size()), 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(sum.size() * 2);
  for (unsigned char c : sum) {
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
  return out;
}

}  // namespace tavrix
