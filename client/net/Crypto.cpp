#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "client/net/Crypto_private.h"

namespace hearth::netcrypto {
namespace {

std::string OpenSslError(const char* what) {
  unsigned long e = ERR_get_error();
  char buf[256] = {};
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return std::string(what) + (e ? std::string(": ") + buf : std::string());
}

const EVP_CIPHER* CipherFor(size_t keyLen) {
  switch (keyLen) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: throw std::runtime_error("AES key must be 16, 24 or 32 bytes, got " + std::to_string(keyLen));
  }
}

std::string Crypt(std::string_view in, std::string_view key, std::string_view iv, bool encrypt) {
  const EVP_CIPHER* cipher = CipherFor(key.size());
  if (iv.size() != 16) throw std::runtime_error("AES vector must be 16 bytes, got " + std::to_string(iv.size()));
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const uint8_t*>(key.data()),
                                reinterpret_cast<const uint8_t*>(iv.data()), encrypt ? 1 : 0) != 1)
    throw std::runtime_error(OpenSslError("AES set-up failed"));
  std::string out(in.size() + 32, '\0');
  int n = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &n,
                       reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(out.data()) + n, &tail) != 1)
    throw std::runtime_error(OpenSslError(encrypt ? "AES encryption failed" : "AES decryption failed (bad key, vector or padding)"));
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PKey LoadPublicKey(std::string_view text) {
  std::string pem(text);
  if (pem.find("-----BEGIN") == std::string::npos) {
    std::string der = Base64Decode(text);
    const auto* p = reinterpret_cast<const uint8_t*>(der.data());
    EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    if (!k) throw std::runtime_error(OpenSslError("not an RSA public key"));
    return PKey(k, &EVP_PKEY_free);
  }
  // Both "PUBLIC KEY" (SubjectPublicKeyInfo) and "RSA PUBLIC KEY" (PKCS #1) PEM texts.
  EVP_PKEY* k = nullptr;
  OSSL_DECODER_CTX* dctx =
      OSSL_DECODER_CTX_new_for_pkey(&k, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
  const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
  size_t len = pem.size();
  if (dctx) OSSL_DECODER_from_data(dctx, &data, &len);
  OSSL_DECODER_CTX_free(dctx);
  if (!k) throw std::runtime_error(OpenSslError("not an RSA public key"));
  if (EVP_PKEY_base_id(k) != EVP_PKEY_RSA) {
    EVP_PKEY_free(k);
    throw std::runtime_error("the public key is not an RSA key");
  }
  return PKey(k, &EVP_PKEY_free);
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64Decode(std::string_view text) {
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(a[i])] = static_cast<int8_t>(i);
    return t;
  }();
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0, pad = 0, count = 0;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++pad;
      ++count;
      continue;
    }
    int v = table[static_cast<uint8_t>(c)];
    if (v < 0 || pad) throw std::runtime_error("not Base64 text");
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    ++count;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  if (count % 4 != 0 || pad > 2) throw std::runtime_error("not Base64 text (bad length or padding)");
  return out;
}

std::string AesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv) {
  return Crypt(plain, key, iv, true);
}
std::string AesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv) {
  return Crypt(cipher, key, iv, false);
}

void CheckRsaPublicKey(std::string_view publicKeyText) { LoadPublicKey(publicKeyText); }

std::string RsaEncryptPkcs1(std::string_view publicKeyText, std::string_view data) {
  PKey key = LoadPublicKey(publicKeyText);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr), &EVP_PKEY_CTX_free);
  size_t len = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(data.data()), data.size()) != 1)
    throw std::runtime_error(OpenSslError("RSA encryption failed"));
  std::string out(len, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &len,
                       reinterpret_cast<const uint8_t*>(data.data()), data.size()) != 1)
    throw std::runtime_error(OpenSslError("RSA encryption failed"));
  out.resize(len);
  return out;
}

void RandomBytes(uint8_t* out, size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error(OpenSslError("secure random source failed"));
}

std::string NewGuidN() {
  uint8_t b[16];
  RandomBytes(b, sizeof b);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
  static const char* hex = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = hex[b[i] >> 4];
    out[2 * i + 1] = hex[b[i] & 15];
  }
  return out;
}

}  // namespace hearth::netcrypto
