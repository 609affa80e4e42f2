// Script binding: CS.FileHelper, CS.GZipHelper, CS.LZMASDK.
#include "client/data/FileHelper.h"
#include "client/data/GZipHelper.h"
#include "client/data/LZMASDK.h"
#include "lib/luabind/Class.h"

namespace hearth {

// The quoted text is the name scripts call, so a C++ method can be renamed freely while that text
// must stay. Failures in this class come back as results (false or none), whereas the two classes
// registered below throw.
LUABIND_REGISTER(FileHelper) {
  luabind::Class<FileHelper>("FileHelper")
      .StaticMethod<&FileHelper::FileExists>("FileExists")
      .StaticMethod<&FileHelper::DirExists>("DirExists")
      .StaticMethod<&FileHelper::GetFileNameFromUrl>("GetFileNameFromUrl")
      .StaticMethod<&FileHelper::CheckFileDir>("CheckFileDir")
      .StaticMethod<&FileHelper::SafeWriteAllBytes>("SafeWriteAllBytes")
      .StaticMethod<&FileHelper::SafeWriteAllLines>("SafeWriteAllLines")
      .StaticMethod<&FileHelper::SafeWriteAllText>("SafeWriteAllText")
      .StaticMethod<&FileHelper::SafeReadAllBytes>("SafeReadAllBytes")
      .StaticMethod<&FileHelper::SafeReadAllLines>("SafeReadAllLines")
      .StaticMethod<&FileHelper::SafeReadAllText>("SafeReadAllText")
      .StaticMethod<&FileHelper::SafeReadAllBase64>("SafeReadAllBase64")
      .StaticMethod<&FileHelper::SafeDeleteFile>("SafeDeleteFile")
      .StaticMethod<&FileHelper::SafeClearDir>("SafeClearDir")
      .StaticMethod<&FileHelper::SafeDeleteDir>("SafeDeleteDir")
      .StaticMethod<&FileHelper::SafeDeleteFiles>("SafeDeleteFiles")
      .StaticMethod<&FileHelper::SafeRenameFile>("SafeRenameFile")
      .StaticMethod<&FileHelper::SafeCopyFile>("SafeCopyFile")
      .StaticMethod("SafeCopyDir",
                    +[](const std::string& from, const std::string& to, const std::string& reg,
                        std::optional<std::vector<std::string>> ext) {
                      // A function's address does not carry its default arguments, so the lambda
                      // spells out all four parameters; an `ext` of nullopt equals the default in
                      // the header.
                      return FileHelper::SafeCopyDir(from, to, reg, ext);
                    })
      .StaticMethod<&FileHelper::GetFilesCount>("GetFilesCount");
}

LUABIND_REGISTER(GZipHelper) {
  // The lambdas fix the signature scripts see, std::string in and out, while the methods
  // themselves take a string_view. Corrupt input to DecompressString throws std::runtime_error out
  // of the lambda.
  luabind::Class<GZipHelper>("GZipHelper")
      .StaticMethod("CompressString", +[](const std::string& t) { return GZipHelper::CompressString(t); })
      .StaticMethod("DecompressString", +[](const std::string& d) { return GZipHelper::DecompressString(d); });
}

LUABIND_REGISTER(LZMASDK) {
  // CompressMemoryLZMA is registered twice under one name, once per C++ overload; the lambdas pick
  // the overload, since the bare address of an overloaded method is ambiguous.
  luabind::Class<LZMASDK>("LZMASDK")
      .StaticProperty<&LZMASDK::OFFSET>("OFFSET")
      .StaticMethod<&LZMASDK::CompressFileLZMA>("CompressFileLZMA")
      .StaticMethod<&LZMASDK::DecompressFileLZMA>("DecompressFileLZMA")
      .StaticMethod("CompressMemoryLZMA",
                    +[](const std::string& data, const std::string& outFile, bool obfuscate) {
                      // This overload writes the result to `outFile` and returns nothing to the
                      // script; the two-parameter one returns the bytes.
                      LZMASDK::CompressMemoryLZMA(data, outFile, obfuscate);
                    })
      .StaticMethod("CompressMemoryLZMA",
                    +[](const std::string& data, bool obfuscate) { return LZMASDK::CompressMemoryLZMA(data, obfuscate); })
      .StaticMethod("DecompressMemoryZMA",
                    +[](const std::string& data, bool obfuscate) { return LZMASDK::DecompressMemoryZMA(data, obfuscate); })
      .StaticMethod<&LZMASDK::BitOperation>("BitOperation");
}

}  // namespace hearth
