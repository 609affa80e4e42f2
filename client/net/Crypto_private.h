#pragma once
// Private OpenSSL helpers of the network module: Base64, AES-CBC with PKCS #7
// padding, RSA PKCS #1 v1.5 encryption and secure random bytes. Failures
// throw std::runtime_error with the cause.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hearth::netcrypto {

std::string Base64Encode(std::string_view bytes);
// Standard alphabet; white space is skipped. Throws on other bad input.
std::string Base64Decode(std::string_view text);
// Key of 16, 24 or 32 bytes (AES-128/192/256), vector of 16 bytes.
std::string AesCbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv);
std::string AesCbcDecrypt(std::string_view cipher, std::string_view key, std::string_view iv);
// A public key as PEM ("PUBLIC KEY" or "RSA PUBLIC KEY"), or the Base64 of
// its DER form without the PEM lines.
std::string RsaEncryptPkcs1(std::string_view publicKeyText, std::string_view data);
// Throws when the key text is not an RSA public key.
void CheckRsaPublicKey(std::string_view publicKeyText);
void RandomBytes(uint8_t* out, size_t n);
// A new random GUID as 32 lower-case hexadecimal digits.
std::string NewGuidN();

}  // namespace hearth::netcrypto
