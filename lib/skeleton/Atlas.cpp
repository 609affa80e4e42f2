// Atlas text reader. A page starts at the first line or after a blank line
// with its image name; unindented "key: value" lines after it describe the
// page; a line without a colon names a region, whose "key: value" lines follow.
#include "lib/skeleton/Atlas.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace skeleton {
namespace {

// The result is a view into the caller's text, so it lives only as long as that text. Dropping
// '\r' lets files with CRLF line ends parse like LF ones.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Yields at least one piece: an empty string gives one empty piece and "a,,b" gives three, so
// stray commas show up in the count that callers check.
std::vector<std::string_view> SplitComma(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t c = s.find(',', start);
    out.push_back(Trim(s.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start)));
    if (c == std::string_view::npos) break;
    start = c + 1;
  }
  return out;
}

// The whole string must be consumed, so "12px", "1.5", an empty value and a number too large for
// int all fail.
bool ParseInt(std::string_view s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The count is checked before out is touched, but a bad number later on leaves out partly filled,
// so use it only after true.
bool ParseInts(std::string_view value, size_t count, std::vector<int>& out) {
  auto parts = SplitComma(value);
  if (parts.size() != count) return false;
  out.resize(count);
  for (size_t i = 0; i < count; ++i)
    if (!ParseInt(parts[i], out[i])) return false;
  return true;
}

}  // namespace

// One pass over the lines, with page and region as the parser's state: no page means a name is
// expected, a page without a region means page entries, and both set means region entries. The raw
// pointers stay valid while the vectors grow, because those hold unique_ptrs.
std::unique_ptr<Atlas> Atlas::Parse(std::string_view text, std::string* error) {
  auto atlas = std::make_unique<Atlas>();
  AtlasPage* page = nullptr;
  AtlasRegion* region = nullptr;
  bool haveOrig = false;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    if (error) *error = "[Atlas] line " + std::to_string(lineNo) + ": " + what;
    return nullptr;
  };
  // UVs wait until a region is closed because its rotate, xy and size lines may come in any order.
  // A rotated region swaps its extents: on a 256x128 page, xy 64,32 with size 32,16 gives u =
  // 0.25, u2 = (64 + 16) / 256 = 0.3125, v = 0.25 and v2 = (32 + 32) / 128 = 0.5.
  auto finishRegion = [&]() -> bool {
    if (!region) return true;
    // Without an orig line nothing was stripped, so the original size equals the packed one. A
    // flag is used since an explicit orig of 0 is accepted too.
    if (!haveOrig) {
      region->originalWidth = region->width;
      region->originalHeight = region->height;
    }
    const float w = static_cast<float>(page->width), h = static_cast<float>(page->height);
    // A region name with no entries can get here on a page without a size; its UVs then stay 0
    // instead of dividing by zero.
    if (w > 0 && h > 0) {
      region->u = region->x / w;
      region->v = region->y / h;
      region->u2 = (region->x + (region->rotate ? region->height : region->width)) / w;
      region->v2 = (region->y + (region->rotate ? region->width : region->height)) / h;
    }
    region = nullptr;
    return true;
  };
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    std::string_view raw = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    // Going one past the end stops the loop after a last line without a newline. Empty text still
    // makes one pass as a blank line and yields an atlas without pages.
    pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
    ++lineNo;
    std::string_view line = Trim(raw);
    if (line.empty()) {
      // The region must be closed before page is cleared, since finishRegion reads the page size.
      finishRegion();
      page = nullptr;
      continue;
    }
    const size_t colon = line.find(':');
    // Tested before the colon is looked at, so an image name may itself contain a colon.
    if (!page) {
      auto p = std::make_unique<AtlasPage>();
      p->name = std::string(line);
      page = p.get();
      atlas->m_pages.push_back(std::move(p));
      continue;
    }
    if (colon == std::string_view::npos) {
      finishRegion();
      auto r = std::make_unique<AtlasRegion>();
      r->name = std::string(line);
      r->page = page;
      region = r.get();
      haveOrig = false;
      atlas->m_regions.push_back(std::move(r));
      continue;
    }
    const std::string key(Trim(line.substr(0, colon)));
    const std::string_view value = Trim(line.substr(colon + 1));
    std::vector<int> v;
    // Once a region is open, every entry up to the next blank line belongs to a region, which is
    // how "size" can mean the page first and the region later.
    if (!region) {
      if (key == "size") {
        if (!ParseInts(value, 2, v) || v[0] < 0 || v[1] < 0) return fail("page '" + page->name + "': bad size '" + std::string(value) + "'");
        page->width = v[0];
        page->height = v[1];
      } else if (key == "format") {
        page->format = std::string(value);
      } else if (key == "filter") {
        auto f = SplitComma(value);
        if (f.size() != 2) return fail("page '" + page->name + "': bad filter '" + std::string(value) + "'");
        page->minFilter = std::string(f[0]);
        page->magFilter = std::string(f[1]);
      } else if (key == "repeat") {
        // Each axis is set separately: "x" repeats u and clamps v, and a value other than x, y or
        // xy clamps both.
        page->uWrap = (value == "x" || value == "xy") ? "Repeat" : "ClampToEdge";
        page->vWrap = (value == "y" || value == "xy") ? "Repeat" : "ClampToEdge";
      } else if (key == "pma") {
        // premultiplied-alpha flag of later writers: accepted, not needed here
      } else {
        return fail("page '" + page->name + "': unknown entry '" + key + "'");
      }
      continue;
    }
    const std::string where = "region '" + region->name + "': ";
    if (key == "rotate") {
      if (value == "true" || value == "90") region->rotate = true;
      else if (value == "false" || value == "0") region->rotate = false;
      else return fail(where + "bad rotate '" + std::string(value) + "'");
    } else if (key == "xy") {
      if (!ParseInts(value, 2, v)) return fail(where + "bad xy '" + std::string(value) + "'");
      region->x = v[0];
      region->y = v[1];
    } else if (key == "size") {
      if (!ParseInts(value, 2, v) || v[0] < 0 || v[1] < 0) return fail(where + "bad size '" + std::string(value) + "'");
      region->width = v[0];
      region->height = v[1];
    } else if (key == "orig") {
      if (!ParseInts(value, 2, v) || v[0] < 0 || v[1] < 0) return fail(where + "bad orig '" + std::string(value) + "'");
      region->originalWidth = v[0];
      region->originalHeight = v[1];
      haveOrig = true;
    } else if (key == "offset") {
      if (!ParseInts(value, 2, v)) return fail(where + "bad offset '" + std::string(value) + "'");
      region->offsetX = static_cast<float>(v[0]);
      region->offsetY = static_cast<float>(v[1]);
    } else if (key == "index") {
      int i;
      if (!ParseInt(value, i)) return fail(where + "bad index '" + std::string(value) + "'");
      region->index = i;
    } else if (key == "split") {
      if (!ParseInts(value, 4, region->splits)) return fail(where + "bad split '" + std::string(value) + "'");
    } else if (key == "pad") {
      if (!ParseInts(value, 4, region->pads)) return fail(where + "bad pad '" + std::string(value) + "'");
    } else {
      return fail(where + "unknown entry '" + key + "'");
    }
    if (page->width <= 0 || page->height <= 0) return fail("page '" + page->name + "' has no size before its regions");
  }
  // Text may end without a blank line, leaving the last region open.
  finishRegion();
  // Bounds are checked once all regions are complete, with extents swapped for rotated ones as in
  // the UVs. Touching the edge is allowed: x 224 plus width 32 fits a 256 wide page.
  for (const auto& r : atlas->m_regions) {
    if (r->x < 0 || r->y < 0 || r->x + (r->rotate ? r->height : r->width) > r->page->width ||
        r->y + (r->rotate ? r->width : r->height) > r->page->height) {
      if (error) *error = "[Atlas] region '" + r->name + "' lies outside page '" + r->page->name + "'";
      return nullptr;
    }
  }
  return atlas;
}

std::unique_ptr<Atlas> Atlas::Load(const std::string& path, std::string* error) {
  // Binary mode hands the bytes over unchanged; Parse deals with line ends itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "[Atlas] cannot open '" + path + "'";
    return nullptr;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Parse(ss.str(), error);
}

// Linear search in file order, so of several regions with the same name the first is returned. The
// atlas keeps ownership.
const AtlasRegion* Atlas::FindRegion(std::string_view name) const {
  for (const auto& r : m_regions)
    if (r->name == name) return r.get();
  return nullptr;
}

}  // namespace skeleton
