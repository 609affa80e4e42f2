# Writes the source that carries the build's content signing public key.
# Run as: cmake -DPUB=<public key file> -DOUT=<source file> -P WriteContentKey.cmake
file(READ ${PUB} key)
string(STRIP "${key}" key)
if(NOT key MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "${PUB} does not hold a hex public key")
endif()
file(CONFIGURE OUTPUT ${OUT} CONTENT "// Made by the build from ${PUB}.
namespace hearth_build {
const char* ContentSigningPublicKey() { return \"@key@\"; }
}  // namespace hearth_build
" @ONLY)
