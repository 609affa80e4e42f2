-- Zero-packing against bytes worked out by hand from the packing rules.
local sproto = require "sproto"

local function unhex(h)
  return (h:gsub("%s+", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end))
end
local function hex(s)
  return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

local cases = {}

function cases.known_packings()
  local rows = {
    -- { unpacked, packed }
    { "08 00 00 00 03 00 02 00  19 00 00 00 aa 01 00 00", "51 08 03 02  31 19 aa 01" },
    { "00 00 00 00 00 00 00 00", "00" },
    { "", "" },
    { "01", "01 01" },                                   -- last group padded with zeros
    { "00 00 00 00 00 00 00 07", "80 07" },
    { "01 02 03 04 05 06 07 08", "ff 00 01 02 03 04 05 06 07 08" },
    -- six non-zero bytes outside a raw run keep their mask
    { "01 02 03 04 05 06 00 00", "3f 01 02 03 04 05 06" },
    -- ... and join a run that is open
    { "01 02 03 04 05 06 07 08  01 02 03 04 05 06 00 00",
      "ff 01 01 02 03 04 05 06 07 08 01 02 03 04 05 06 00 00" },
    -- a group of five non-zero bytes closes the run
    { "01 02 03 04 05 06 07 08  01 02 03 04 05 00 00 00",
      "ff 00 01 02 03 04 05 06 07 08 1f 01 02 03 04 05" },
  }
  for i, row in ipairs(rows) do
    local got = sproto.pack(unhex(row[1]))
    assert(got == unhex(row[2]), "row " .. i .. ": packed " .. hex(got))
    local back = sproto.unpack(got)
    local want = unhex(row[1])
    want = want .. string.rep("\0", (8 - #want % 8) % 8)
    assert(back == want, "row " .. i .. ": unpacked " .. hex(back))
  end
end

function cases.thirty_dense_bytes_make_one_run()
  local packed = sproto.pack(string.rep("\x8a", 30))
  assert(packed == "\xff\x03" .. string.rep("\x8a", 30) .. "\0\0", hex(packed))
end

function cases.runs_split_after_256_groups()
  local input = string.rep("\x11", 2100)  -- 262 dense groups and a group of four
  local packed = sproto.pack(input)
  local want = "\xff\xff" .. string.rep("\x11", 2048) .. "\xff\x05" .. string.rep("\x11", 48) .. "\x0f\x11\x11\x11\x11"
  assert(packed == want, "got " .. #packed .. " bytes")
  assert(sproto.unpack(packed) == input .. "\0\0\0\0")
end

function cases.malformed_packed_data_raises()
  local rows = {
    "ff",                  -- run without its count
    "ff 00 01 02 03",      -- run shorter than its count says
    "03 01",               -- mask names two bytes, one follows
    "51 08 03 02  31 19",  -- second group cut short
  }
  for i, h in ipairs(rows) do
    local ok, err = pcall(sproto.unpack, unhex(h))
    assert(not ok and err:find("malformed packed data", 1, true), "row " .. i .. ": " .. tostring(err))
  end
end

function cases.random_bytes_round_trip()
  local seed = 7
  local function rnd(n)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n
  end
  for round = 1, 200 do
    local bytes = {}
    local density = round % 9
    for i = 1, rnd(300) do bytes[i] = rnd(8) < density and string.char(1 + rnd(255)) or "\0" end
    local s = table.concat(bytes)
    local back = sproto.unpack(sproto.pack(s))
    assert(#back % 8 == 0 and back:sub(1, #s) == s and back:sub(#s + 1):match("^%z*$"), "round " .. round)
  end
end

return cases
