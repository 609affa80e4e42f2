#pragma once
// The encrypted API envelope. A form that holds the service's public key
// under "qavoPublicKey" goes out as one AES-256-CBC field "encrypted_data",
// with a fresh key and vector per request; the key travels RSA-encrypted in
// the "X-QAVO-AUTH" header. Errors are thrown as std::runtime_error.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace hearth {

class QavoApiAesUtils {
 public:
  using Headers = std::map<std::string, std::string>;
  using Form = nlohmann::ordered_json;

  // Builds the envelope in `headers` and `form` when the form asks for it;
  // otherwise changes nothing and answers (none, none). The header always
  // carries the key used for this body: a value already there is replaced.
  static std::pair<std::optional<std::string>, std::optional<std::string>> CheckQavoAesRequest(Headers* headers,
                                                                                               Form* form);
  static std::string GenerateRandomString(int length);
  static std::string GetAesKey() { return GenerateRandomString(32); }
  static std::string GetIv() { return GenerateRandomString(16); }
  static std::string GetAuthParam(const std::string& configKey, const std::string& aesKey, const std::string& iv);
  static std::string RsaEncrypt(const std::string& aesKey, const std::string& publicKey);
  static std::string GetQavoAesData(const std::string& plainJson, const std::string& aesKey, const std::string& iv);
  static std::string AesCbcEncrypt(const std::string& plainText, const std::string& aesKey, const std::string& iv);
  static std::string GetQavoDecryptData(const std::string& encryptedData, const std::string& aesKey,
                                        const std::string& iv);
  static std::string AesCbcDecrypt(const std::string& encryptedText, const std::string& aesKey, const std::string& iv);
};

}  // namespace hearth
