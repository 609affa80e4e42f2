-- Metatypes (methods, operators, constructors) and finalizers (ffi.gc and
-- a metatype's __gc).
local ffi = require "ffi"

local function expect_error(fragment, fn, ...)
  local ok, err = pcall(fn, ...)
  assert(not ok, "expected an error containing '" .. fragment .. "'")
  assert(tostring(err):find(fragment, 1, true), "error '" .. tostring(err) .. "' lacks '" .. fragment .. "'")
end

ffi.cdef [[
  typedef struct vec2 { double x, y; } vec2;
  typedef struct counted { int id; } counted;
  typedef struct bag { int n; int items[8]; } bag;
  void *malloc(size_t);
  void free(void *);
]]

local cases = {}

local vec2
vec2 = ffi.metatype("vec2", {
  __add = function(a, b) return vec2(a.x + b.x, a.y + b.y) end,
  __sub = function(a, b) return vec2(a.x - b.x, a.y - b.y) end,
  __mul = function(a, b)
    if type(a) == "number" then return vec2(a * b.x, a * b.y) end
    return vec2(a.x * b, a.y * b)
  end,
  __unm = function(a) return vec2(-a.x, -a.y) end,
  __eq = function(a, b) return a.x == b.x and a.y == b.y end,
  __lt = function(a, b) return a:len() < b:len() end,
  __le = function(a, b) return a:len() <= b:len() end,
  __len = function(a) return 2 end,
  __tostring = function(a) return ("vec2(%g, %g)"):format(a.x, a.y) end,
  __concat = function(a, b) return tostring(a) .. tostring(b) end,
  __call = function(a, k) return a.x * k end,
  __index = {
    len = function(a) return math.sqrt(a.x * a.x + a.y * a.y) end,
    zero = function() return vec2(0, 0) end,
  },
})

function cases.methods_and_operators()
  local a, b = vec2(3, 4), vec2(1, 1)
  assert(a:len() == 5)
  local c = a + b
  assert(ffi.istype(vec2, c) and c.x == 4 and c.y == 5)
  assert((a - b).x == 2 and (a * 2).y == 8 and (2 * a).x == 6 and (-a).y == -4)
  assert(a == vec2(3, 4) and a ~= b)
  assert(b < a and b <= a and not (a < b))
  assert(#a == 2 and tostring(a) == "vec2(3, 4)" and a(10) == 30)
  assert(a .. b == "vec2(3, 4)vec2(1, 1)")
  -- the ctype reaches the __index table too, and pointers use the struct's metatype
  assert(vec2.zero().x == 0)
  local arr = ffi.new("vec2[2]", { { 6, 8 } })
  local p = ffi.cast("vec2 *", arr)
  assert(p:len() == 10 and arr[0]:len() == 10)
  assert(a.nope == nil) -- looked up in the __index table
  expect_error("no member named 'nope'", function() a.nope = 1 end)
  expect_error("protected metatable", ffi.metatype, "vec2", {})
end

function cases.index_and_newindex_functions()
  local log = {}
  ffi.metatype("bag", {
    __index = function(self, k)
      if type(k) == "number" then return self.items[k] end
      return "virtual " .. k
    end,
    __newindex = function(self, k, v)
      log[#log + 1] = k
      self.items[k] = v
    end,
  })
  local b = ffi.new("bag")
  b.n = 3 -- a real member: written directly
  b[2] = 9 -- no member: goes to __newindex
  assert(b.n == 3 and b[2] == 9 and b.items[2] == 9 and b.anything == "virtual anything")
  assert(#log == 1 and log[1] == 2)
  expect_error("out of range", function() b[8] = 1 end)
end

function cases.constructor_metamethod()
  ffi.cdef "typedef struct made { int v; int doubled; } made;"
  local made = ffi.metatype("made", {
    __new = function(ct, v) return ffi.new(ct, v, v * 2) end,
  })
  local m = made(21)
  assert(m.v == 21 and m.doubled == 42)
  -- ffi.new itself skips __new
  local raw = ffi.new("made", 1)
  assert(raw.v == 1 and raw.doubled == 0)
end

function cases.gc_finalizers()
  local freed = 0
  do
    for _ = 1, 10 do
      local p = ffi.gc(ffi.cast("int *", ffi.C.malloc(64)), function(q)
        freed = freed + 1
        ffi.C.free(q)
      end)
      p[0] = 1
    end
  end
  collectgarbage()
  collectgarbage()
  assert(freed == 10, "finalizers ran " .. freed .. " times")
  -- a finalizer can be removed again
  local kept = 0
  local p = ffi.gc(ffi.new("int[1]"), function() kept = kept + 1 end)
  ffi.gc(p, nil)
  p = nil
  collectgarbage()
  collectgarbage()
  assert(kept == 0)
  -- a C function works as the finalizer
  local m = ffi.gc(ffi.C.malloc(8), ffi.C.free)
  assert(m ~= ffi.nullptr)
  m = nil
  collectgarbage()
  expect_error("cdata expected", ffi.gc, {}, print)
end

function cases.metatype_gc()
  local closed = {}
  local counted = ffi.metatype("counted", { __gc = function(c) closed[#closed + 1] = c.id end })
  do
    local a, b = counted(1), ffi.new("counted", 2)
    assert(a.id + b.id == 3)
  end
  collectgarbage()
  collectgarbage()
  table.sort(closed)
  assert(#closed == 2 and closed[1] == 1 and closed[2] == 2)
  -- pointers to the type are not finalized
  local p = ffi.new("counted *")
  p = nil
  collectgarbage()
  assert(#closed == 2)
end

return cases
