#pragma once
// Texture atlas of the 3.x text form: pages (image, size, format, filter,
// repeat), each followed by its regions (rotate, xy, size, split, pad, orig,
// offset, index). Region UVs are computed from the page size.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skeleton {

struct AtlasPage {
  std::string name;  // image file, relative to the atlas
  std::string format = "RGBA8888";
  std::string minFilter = "Nearest", magFilter = "Nearest";
  std::string uWrap = "ClampToEdge", vWrap = "ClampToEdge";
  int width = 0, height = 0;
  void* rendererObject = nullptr;  // the texture a renderer bound to this page
};

struct AtlasRegion {
  const AtlasPage* page = nullptr;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;  // width/height: the image's size before packing rotation
  float u = 0, v = 0, u2 = 0, v2 = 0;
  float offsetX = 0, offsetY = 0;
  int originalWidth = 0, originalHeight = 0;
  int index = -1;
  bool rotate = false;  // packed turned 90 degrees clockwise
  std::vector<int> splits, pads;
};

class Atlas {
 public:
  // Reads atlas text; nullptr with *error naming the line and element on malformed input.
  static std::unique_ptr<Atlas> Parse(std::string_view text, std::string* error);
  static std::unique_ptr<Atlas> Load(const std::string& path, std::string* error);

  const AtlasRegion* FindRegion(std::string_view name) const;
  const std::vector<std::unique_ptr<AtlasPage>>& Pages() const { return m_pages; }
  const std::vector<std::unique_ptr<AtlasRegion>>& Regions() const { return m_regions; }
  AtlasPage* Page(size_t i) { return m_pages[i].get(); }

 private:
  std::vector<std::unique_ptr<AtlasPage>> m_pages;
  std::vector<std::unique_ptr<AtlasRegion>> m_regions;
};

}  // namespace skeleton
