#pragma once
// AES: AES-CBC with PKCS #7 padding. The default key and vector are build
// settings (aes_default_key, aes_default_iv) and are never logged. The key
// size follows the key: 16, 24 or 32 bytes. Bad keys, vectors, Base64 or
// padding throw std::runtime_error with an "[AES]" message.
#include <optional>
#include <string>
#include <string_view>

namespace hearth {

class AES {
 public:
  using Text = std::optional<std::string>;
  static std::string EncryptToBytes(std::string_view plainTextBytes, const Text& password = {}, const Text& salt = {},
                                    const Text& initialVector = {});
  // Base64 of the ciphertext of the text's UTF-8 bytes.
  static std::string Encrypt(std::string_view plainText, const Text& password = {}, const Text& salt = {},
                             const Text& initialVector = {});
  static std::string DecryptToByte(std::string_view cipherTextBytes, const Text& password = {}, const Text& salt = {},
                                   const Text& initialVector = {});
  // Spaces become plus signs, then Base64, decryption, trailing NULs dropped.
  static std::string Decrypt(std::string_view cipherText, const Text& password = {}, const Text& salt = {},
                             const Text& initialVector = {});
  // The text's own bytes as ciphertext (no Base64 step).
  static std::string DecryptToByteByString(std::string_view cipherText, const Text& password = {},
                                           const Text& salt = {}, const Text& initialVector = {});
  static std::string DecryptToByteByFile(const std::string& filePath);
};

}  // namespace hearth
