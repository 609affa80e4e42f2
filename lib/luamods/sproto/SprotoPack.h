// The zero-packing of sproto messages: each 8-byte group becomes a bit mask
// of its non-zero bytes followed by those bytes; runs of dense groups are
// copied raw after a 0xff mask and a group count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace luamods::sproto {

// Upper bound of Pack's output for `size` input bytes.
size_t PackBound(size_t size);

// Packs `size` bytes (the last group padded with zeros) into `out`, which
// holds PackBound(size) bytes. Returns the packed size.
size_t Pack(const uint8_t* in, size_t size, uint8_t* out);

// Unpacks into `out` (capacity `cap`). Returns the unpacked size (a multiple
// of 8), which may exceed `cap`: then call again with that much room. Returns
// -1 when the packed data is malformed.
long long Unpack(const uint8_t* in, size_t size, uint8_t* out, size_t cap);

}  // namespace luamods::sproto
