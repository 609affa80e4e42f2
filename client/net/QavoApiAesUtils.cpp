/*
 * Wraps a request form into an encrypted envelope and decrypts the Base64 text of replies.
 * CheckQavoAesRequest drives the outgoing path: it makes a key and vector, seals them for the
 * header, encrypts the serialized form and swaps it for the single cipher field. The caller must
 * keep the returned pair, because decrypting the reply needs the same two values. No state is held
 * between calls.
 */
#include "client/net/QavoApiAesUtils.h"

#include <stdexcept>

#include "client/net/Crypto_private.h"

namespace hearth {

std::pair<std::optional<std::string>, std::optional<std::string>> QavoApiAesUtils::CheckQavoAesRequest(
    Headers* headers, Form* form) {
  if (!headers || !form || !form->is_object()) return {};
  auto it = form->find("qavoPublicKey");
  // Without a non-empty string key the request stays plain, and the empty pair tells the caller
  // so.
  if (it == form->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return {};
  const std::string publicKey = it->get<std::string>();
  std::string key = GetAesKey();
  std::string iv = GetIv();
  std::string auth = GetAuthParam(publicKey, key, iv);
  // Must come before dump(), so that the public key is not part of the encrypted body.
  form->erase("qavoPublicKey");
  std::string cipher = GetQavoAesData(form->dump(), key, iv);
  (*headers)["X-QAVO-AUTH"] = auth;
  *form = Form::object();
  (*form)["encrypted_data"] = cipher;
  return {std::move(key), std::move(iv)};
}

std::string QavoApiAesUtils::GenerateRandomString(int length) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  netcrypto::RandomBytes(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  // The cast keeps the index from going negative where char is signed. Byte 65 gives 65 % 62 = 3,
  // the letter d.
  for (char& c : bytes) c = alphabet[static_cast<uint8_t>(c) % 62];
  return bytes;
}

std::string QavoApiAesUtils::GetAuthParam(const std::string& configKey, const std::string& aesKey,
                                          const std::string& iv) {
  // The configured key is itself Base64 text and is decoded once here; RsaEncrypt expects the
  // decoded form. The result is the sealed key, two underscores, then the vector in Base64.
  std::string keyText = netcrypto::Base64Decode(configKey);
  return RsaEncrypt(aesKey, keyText) + "__" + netcrypto::Base64Encode(iv);
}

std::string QavoApiAesUtils::RsaEncrypt(const std::string& aesKey, const std::string& publicKey) {
  return netcrypto::Base64Encode(netcrypto::RsaEncryptPkcs1(publicKey, aesKey));
}

std::string QavoApiAesUtils::GetQavoAesData(const std::string& plainJson, const std::string& aesKey,
                                            const std::string& iv) {
  try {
    return AesCbcEncrypt(plainJson, aesKey, iv);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("生成请求体失败: ") + e.what());
  }
}

std::string QavoApiAesUtils::AesCbcEncrypt(const std::string& plainText, const std::string& aesKey,
                                           const std::string& iv) {
  return netcrypto::Base64Encode(netcrypto::AesCbcEncrypt(plainText, aesKey, iv));
}

std::string QavoApiAesUtils::GetQavoDecryptData(const std::string& encryptedData, const std::string& aesKey,
                                                const std::string& iv) {
  try {
    return AesCbcDecrypt(encryptedData, aesKey, iv);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("解密失败: ") + e.what());
  }
}

std::string QavoApiAesUtils::AesCbcDecrypt(const std::string& encryptedText, const std::string& aesKey,
                                           const std::string& iv) {
  // Undoes AesCbcEncrypt in reverse order: Base64 first, then the cipher.
  std::string plain = netcrypto::AesCbcDecrypt(netcrypto::Base64Decode(encryptedText), aesKey, iv);
  if (plain.size() >= 3 && plain.compare(0, 3, "\xEF\xBB\xBF") == 0) plain.erase(0, 3);  // byte-order mark
  return plain;
}

}  // namespace hearth
