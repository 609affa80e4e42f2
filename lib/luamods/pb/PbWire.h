// Wire types and shared limits of the "pb" codec (internal).
#pragma once

#include "lib/luamods/pb/PbSchema.h"

namespace luamods::pb {

// Deepest message nesting encoded or decoded (also stops reference cycles).
constexpr int kMaxDepth = 100;

enum Wire { kVarint = 0, kFixed64 = 1, kBytes = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

inline Wire WireOf(FieldType t) {
  switch (t) {
    case FieldType::Double:
    case FieldType::Fixed64:
    case FieldType::Sfixed64:
      return kFixed64;
    case FieldType::Float:
    case FieldType::Fixed32:
    case FieldType::Sfixed32:
      return kFixed32;
    case FieldType::String:
    case FieldType::Bytes:
    case FieldType::Message:
      return kBytes;
    case FieldType::Group:
      return kStartGroup;
    default:
      return kVarint;
  }
}

inline bool IsScalar(FieldType t) { return WireOf(t) != kBytes && t != FieldType::Group; }

}  // namespace luamods::pb
