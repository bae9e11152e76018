#include "qbcrx/rsa_key.h"

#include <base64.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <secoid.h>

#include <stdexcept>

namespace qbcrx {
namespace {

// The tool runs once per build step, so NSS is started once, without a database, and shut down
// at exit after every key is gone.
void StartNss() {
  static const bool started = [] {
    if (NSS_NoDB_Init(nullptr) != SECSuccess) throw std::runtime_error("cannot start NSS");
    return true;
  }();
  (void)started;
}

struct SlotRelease {
  void operator()(PK11SlotInfo* slot) const { PK11_FreeSlot(slot); }
};
struct PrivateKeyRelease {
  void operator()(SECKEYPrivateKey* key) const { SECKEY_DestroyPrivateKey(key); }
};
struct PublicKeyRelease {
  void operator()(SECKEYPublicKey* key) const { SECKEY_DestroyPublicKey(key); }
};
struct ItemRelease {
  void operator()(SECItem* item) const { SECITEM_FreeItem(item, PR_TRUE); }
};
struct PortRelease {
  void operator()(unsigned char* bytes) const { PORT_Free(bytes); }
};
using ItemRef = std::unique_ptr<SECItem, ItemRelease>;

std::string Bytes(const SECItem& item) { return {reinterpret_cast<const char*>(item.data), item.len}; }

// An item whose contents NSS allocated into a struct of ours.
struct ItemContents {
  SECItem item = {siBuffer, nullptr, 0};
  ItemContents() = default;
  ItemContents(const ItemContents&) = delete;
  ItemContents& operator=(const ItemContents&) = delete;
  ~ItemContents() { SECITEM_FreeItem(&item, PR_FALSE); }
};

std::string PemBody(const std::string& pem) {
  const std::string begin = "-----BEGIN PRIVATE KEY-----";
  const std::string end = "-----END PRIVATE KEY-----";
  const auto first = pem.find(begin);
  const auto last = pem.find(end);
  if (first == std::string::npos || last == std::string::npos || last < first) {
    throw std::runtime_error("the key is not a PEM \"PRIVATE KEY\" (PKCS#8)");
  }
  std::string body;
  for (const char c : pem.substr(first + begin.size(), last - first - begin.size())) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
  }
  return body;
}

}  // namespace

struct RsaKey::Handles {
  std::unique_ptr<SECKEYPrivateKey, PrivateKeyRelease> privateKey;
  std::unique_ptr<SECKEYPublicKey, PublicKeyRelease> publicKey;
};

RsaKey::RsaKey(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
RsaKey::~RsaKey() = default;
RsaKey::RsaKey(RsaKey&&) noexcept = default;

RsaKey RsaKey::FromPem(const std::string& pem) {
  StartNss();
  const std::string body = PemBody(pem);
  unsigned int length = 0;
  const std::unique_ptr<unsigned char, PortRelease> der(ATOB_AsciiToData(body.c_str(), &length));
  if (!der || length == 0) throw std::runtime_error("the key's base64 does not decode");
  SECItem item = {siBuffer, der.get(), length};
  const std::unique_ptr<PK11SlotInfo, SlotRelease> slot(PK11_GetInternalSlot());
  if (!slot) throw std::runtime_error("NSS has no internal slot");
  SECKEYPrivateKey* imported = nullptr;
  if (PK11_ImportDERPrivateKeyInfoAndReturnKey(slot.get(), &item, nullptr, nullptr, PR_FALSE, PR_FALSE, KU_ALL,
                                               &imported, nullptr) != SECSuccess ||
      imported == nullptr) {
    throw std::runtime_error("the key is not a PKCS#8 private key NSS can read");
  }
  auto handles = std::make_unique<Handles>();
  handles->privateKey.reset(imported);
  if (SECKEY_GetPrivateKeyType(imported) != rsaKey) throw std::runtime_error("the key is not an RSA key");
  handles->publicKey.reset(SECKEY_ConvertToPublicKey(imported));
  if (!handles->publicKey) throw std::runtime_error("cannot derive the public key");
  return RsaKey(std::move(handles));
}

std::string RsaKey::SubjectPublicKeyInfo() const {
  const ItemRef spki(SECKEY_EncodeDERSubjectPublicKeyInfo(handles_->publicKey.get()));
  if (!spki) throw std::runtime_error("cannot encode the public key");
  return Bytes(*spki);
}

std::string RsaKey::SignSha256(const std::string& data) const {
  ItemContents signature;
  if (SEC_SignData(&signature.item, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()),
                   handles_->privateKey.get(), SEC_OID_PKCS1_SHA256_WITH_RSA_ENCRYPTION) != SECSuccess) {
    throw std::runtime_error("cannot sign with the key");
  }
  return Bytes(signature.item);
}

std::string Sha256(const std::string& data) {
  StartNss();
  unsigned char digest[32];
  if (PK11_HashBuf(SEC_OID_SHA256, digest, reinterpret_cast<const unsigned char*>(data.data()),
                   static_cast<PRInt32>(data.size())) != SECSuccess) {
    throw std::runtime_error("cannot hash");
  }
  return {reinterpret_cast<const char*>(digest), sizeof digest};
}

}  // namespace qbcrx
