// Script binding: CS.AES.
#include "client/data/AES.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
using T = std::optional<std::string>;
}

LUABIND_REGISTER(AES) {
  luabind::Class<AES>("AES")
      .StaticMethod("EncryptToBytes", +[](const std::string& b, T p, T s, T iv) { return AES::EncryptToBytes(b, p, s, iv); })
      .StaticMethod("Encrypt", +[](const std::string& t, T p, T s, T iv) { return AES::Encrypt(t, p, s, iv); })
      .StaticMethod("DecryptToByte", +[](const std::string& b, T p, T s, T iv) { return AES::DecryptToByte(b, p, s, iv); })
      .StaticMethod("Decrypt", +[](const std::string& t, T p, T s, T iv) { return AES::Decrypt(t, p, s, iv); })
      .StaticMethod("DecryptToByteByString",
                    +[](const std::string& t, T p, T s, T iv) { return AES::DecryptToByteByString(t, p, s, iv); })
      .StaticMethod<&AES::DecryptToByteByFile>("DecryptToByteByFile");
}

}  // namespace hearth
