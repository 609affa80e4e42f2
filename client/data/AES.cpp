#include "client/data/AES.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "client/data/FileHelper.h"
#include "client/data/SafeFile.h"
#include "client/data/TextRules.h"
#include "settings/BuildSettings.h"

namespace hearth {
namespace {
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("[AES] " + what); }

struct Defaults {
  std::string key = settings::String("aes_default_key");
  std::string iv = settings::String("aes_default_iv");
};
const Defaults& TheDefaults() {
  static const Defaults d;
  return d;
}

const EVP_CIPHER* CipherFor(size_t keyLength) {
  switch (keyLength) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: Fail("the key must be 16, 24 or 32 bytes, not " + std::to_string(keyLength));
  }
}

std::string Transform(std::string_view in, const AES::Text& password, const AES::Text& initialVector, bool encrypt) {
  const std::string& key = password && !password->empty() ? *password : TheDefaults().key;
  const std::string& iv = initialVector && !initialVector->empty() ? *initialVector : TheDefaults().iv;
  const EVP_CIPHER* cipher = CipherFor(key.size());
  if (iv.size() != 16) Fail("the initialization vector must be 16 bytes, not " + std::to_string(iv.size()));
  if (!encrypt && in.size() % 16 != 0) Fail("the ciphertext length " + std::to_string(in.size()) + " is not a multiple of 16");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) Fail("cannot make a cipher context");
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                        reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0) != 1)
    Fail("cannot start the cipher");
  std::string out(in.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // EVP takes int lengths: feed large inputs in slices.
  size_t done = 0, written = 0;
  while (done < in.size()) {
    int chunk = static_cast<int>(std::min<size_t>(in.size() - done, 1 << 30));
    if (EVP_CipherUpdate(ctx.get(), o + written, &n1, reinterpret_cast<const unsigned char*>(in.data()) + done,
                         chunk) != 1)
      Fail("the cipher failed");
    done += chunk;
    written += n1;
  }
  if (EVP_CipherFinal_ex(ctx.get(), o + written, &n2) != 1) Fail(encrypt ? "the cipher failed" : "bad padding (wrong key?)");
  out.resize(written + n2);
  return out;
}
}  // namespace

std::string AES::EncryptToBytes(std::string_view plain, const Text& password, const Text&, const Text& iv) {
  return Transform(plain, password, iv, true);
}

std::string AES::Encrypt(std::string_view plainText, const Text& password, const Text&, const Text& iv) {
  return Base64Encode(Transform(plainText, password, iv, true));
}

std::string AES::DecryptToByte(std::string_view cipher, const Text& password, const Text&, const Text& iv) {
  return Transform(cipher, password, iv, false);
}

std::string AES::Decrypt(std::string_view cipherText, const Text& password, const Text&, const Text& iv) {
  std::string text(cipherText);
  for (auto& c : text)
    if (c == ' ') c = '+';  // plus signs that form or URL decoding turned into spaces
  auto bytes = Base64Decode(text);
  if (!bytes) Fail("the ciphertext is not Base64");
  std::string plain = textrules::SanitizeUtf8(Transform(*bytes, password, iv, false));
  while (!plain.empty() && plain.back() == '\0') plain.pop_back();
  return plain;
}

std::string AES::DecryptToByteByString(std::string_view cipherText, const Text& password, const Text&, const Text& iv) {
  return Transform(cipherText, password, iv, false);
}

std::string AES::DecryptToByteByFile(const std::string& filePath) {
  std::string error;
  auto bytes = safefile::ReadAll(filePath, &error);
  if (!bytes) Fail("cannot read " + filePath + ": " + error);
  return Transform(*bytes, std::nullopt, std::nullopt, false);
}

}  // namespace hearth
