#include "lib/assetpkg/BundleFile.h"

#include <algorithm>
#include <cstring>

#include "lib/assetpkg/Address.h"

namespace assetpkg {

namespace {

constexpr char kMagic[8] = {'H', 'B', 'U', 'N', 'D', 'L', 'E', '1'};
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntryFixed = 2 + 8 + 8;
constexpr uint32_t kMaxEntries = 1u << 20;
constexpr uint32_t kMaxIndexBytes = 64u << 20;

void PutLE(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

}  // namespace

bool WriteBundle(std::vector<std::pair<std::string, std::vector<uint8_t>>> assets, std::vector<uint8_t>* out,
                 std::string* error) {
  std::sort(assets.begin(), assets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  uint64_t indexSize = 0;
  for (size_t i = 0; i < assets.size(); ++i) {
    std::string why;
    if (!IsWellFormedAddress(assets[i].first, &why))
      return Fail(error, "bundle asset \"" + assets[i].first + "\": " + why);
    if (assets[i].first.size() > 0xFFFF) return Fail(error, "bundle asset path is too long");
    if (i > 0 && assets[i].first == assets[i - 1].first)
      return Fail(error, "bundle asset " + assets[i].first + " twice");
    indexSize += kEntryFixed + assets[i].first.size();
  }
  if (assets.size() > kMaxEntries || indexSize > kMaxIndexBytes) return Fail(error, "bundle has too many assets");
  out->assign(kMagic, kMagic + sizeof(kMagic));
  out->reserve(kHeaderSize + indexSize);
  PutLE(out, assets.size(), 4);
  PutLE(out, indexSize, 4);
  uint64_t offset = kHeaderSize + indexSize;
  for (const auto& [path, bytes] : assets) {
    PutLE(out, path.size(), 2);
    out->insert(out->end(), path.begin(), path.end());
    PutLE(out, offset, 8);
    PutLE(out, bytes.size(), 8);
    offset += bytes.size();
  }
  for (const auto& [path, bytes] : assets) out->insert(out->end(), bytes.begin(), bytes.end());
  return true;
}

void BundleReader::Close() {
  m_stream.reset();
  m_entries.clear();
}

bool BundleReader::Open(std::unique_ptr<std::istream> stream, std::string* error) {
  Close();
  if (!stream || !*stream) return Fail(error, "the bundle stream is not open");
  stream->seekg(0, std::ios::end);
  std::streamoff end = stream->tellg();
  stream->seekg(0, std::ios::beg);
  if (end < 0 || !*stream) return Fail(error, "the bundle stream cannot seek");
  const uint64_t fileSize = static_cast<uint64_t>(end);
  uint8_t header[kHeaderSize];
  if (fileSize < kHeaderSize || !stream->read(reinterpret_cast<char*>(header), kHeaderSize))
    return Fail(error, "the bundle is shorter than its header");
  if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) return Fail(error, "not a bundle file (bad header)");
  const uint32_t count = static_cast<uint32_t>(GetLE(header + 8, 4));
  const uint32_t indexSize = static_cast<uint32_t>(GetLE(header + 12, 4));
  if (count > kMaxEntries || indexSize > kMaxIndexBytes || indexSize > fileSize - kHeaderSize ||
      static_cast<uint64_t>(count) * kEntryFixed > indexSize)
    return Fail(error, "the bundle index does not fit the file");
  std::vector<uint8_t> index(indexSize);
  if (indexSize && !stream->read(reinterpret_cast<char*>(index.data()), indexSize))
    return Fail(error, "the bundle index cannot be read");
  std::vector<BundleEntry> entries;
  entries.reserve(count);
  size_t at = 0;
  const uint64_t dataStart = kHeaderSize + indexSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (index.size() - at < kEntryFixed) return Fail(error, "the bundle index is cut short");
    size_t length = static_cast<size_t>(GetLE(index.data() + at, 2));
    at += 2;
    if (index.size() - at < length + 16) return Fail(error, "the bundle index is cut short");
    BundleEntry e;
    e.path.assign(reinterpret_cast<const char*>(index.data() + at), length);
    at += length;
    e.offset = GetLE(index.data() + at, 8);
    e.size = GetLE(index.data() + at + 8, 8);
    at += 16;
    std::string why;
    if (!IsWellFormedAddress(e.path, &why)) return Fail(error, "the bundle lists \"" + e.path + "\": " + why);
    if (!entries.empty() && !(entries.back().path < e.path))
      return Fail(error, "the bundle index is not sorted or lists " + e.path + " twice");
    if (e.offset < dataStart || e.offset > fileSize || e.size > fileSize - e.offset)
      return Fail(error, "the bundle payload of " + e.path + " lies outside the file");
    entries.push_back(std::move(e));
  }
  if (at != index.size()) return Fail(error, "the bundle index has trailing bytes");
  m_stream = std::move(stream);
  m_entries = std::move(entries);
  return true;
}

const BundleEntry* BundleReader::Find(std::string_view path) const {
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), path,
                             [](const BundleEntry& e, std::string_view p) { return e.path < p; });
  return it != m_entries.end() && it->path == path ? &*it : nullptr;
}

bool BundleReader::Read(std::string_view path, std::vector<uint8_t>* bytes, std::string* error) {
  if (!m_stream) return Fail(error, "the bundle is not open");
  const BundleEntry* e = Find(path);
  if (!e) return Fail(error, std::string(path) + " is not in the bundle");
  bytes->resize(e->size);
  m_stream->clear();
  m_stream->seekg(static_cast<std::streamoff>(e->offset), std::ios::beg);
  if (e->size && !m_stream->read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(e->size)))
    return Fail(error, "cannot read " + std::string(path) + " from the bundle");
  return true;
}

}  // namespace assetpkg
