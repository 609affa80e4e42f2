-- Declarations: each kind, their sizes and names, struct layout against the
-- C compiler's own, and the errors bad declarations raise.
local ffi = require "ffi"

local function readfile(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("a")
  f:close()
  return s
end

local function expect_error(fragment, fn, ...)
  local ok, err = pcall(fn, ...)
  assert(not ok, "expected an error containing '" .. fragment .. "'")
  assert(tostring(err):find(fragment, 1, true), "error '" .. tostring(err) .. "' lacks '" .. fragment .. "'")
end

ffi.cdef(readfile(DATA .. "layout.h"))
ffi.cdef [[
  int layout_sizes(int i, const char **name, size_t *size, size_t *align);
  int layout_offsets(int i, const char **type, const char **field, size_t *offset);
]]
local lib = ffi.load(TESTLIB)

local cases = {}

function cases.layout_matches_the_c_compiler()
  local name, size, align = ffi.new("const char *[1]"), ffi.new("size_t[1]"), ffi.new("size_t[1]")
  local i, checked = 0, 0
  while lib.layout_sizes(i, name, size, align) ~= 0 do
    local t = ffi.string(name[0])
    assert(ffi.sizeof(t) == size[0], t .. ": sizeof " .. tostring(ffi.sizeof(t)) .. " ~= " .. tostring(size[0]))
    assert(ffi.alignof(t) == align[0], t .. ": alignof " .. ffi.alignof(t) .. " ~= " .. tostring(align[0]))
    i, checked = i + 1, checked + 1
  end
  assert(checked >= 19)
  local tname, field, off = ffi.new("const char *[1]"), ffi.new("const char *[1]"), ffi.new("size_t[1]")
  i = 0
  while lib.layout_offsets(i, tname, field, off) ~= 0 do
    local t, f = ffi.string(tname[0]), ffi.string(field[0])
    local got
    if f:find(".", 1, true) then
      -- a member of a member: add the two offsets
      local outer, inner = f:match("^(%w+)%.(%w+)$")
      local obj = ffi.new(t)
      got = ffi.offsetof(t, outer) + ffi.offsetof(ffi.typeof(obj[outer]), inner)
    else
      got = ffi.offsetof(t, f)
    end
    assert(got == off[0], t .. "." .. f .. ": offset " .. tostring(got) .. " ~= " .. tostring(off[0]))
    i = i + 1
  end
  assert(i >= 25)
end

function cases.bit_fields_match_the_c_compiler()
  ffi.cdef [[
    void bits_fill(struct bits *b);
    int bits_equal(const struct bits *b, unsigned a, unsigned bb, int c, unsigned d, char e, long long f, unsigned g);
    void bits2_fill(struct bits2 *b);
    int bits2_equal(const struct bits2 *b, int a, int bb, int c, int d);
  ]]
  local b = ffi.new("struct bits")
  lib.bits_fill(b)
  assert(b.a == 5 and b.b == 17 and b.c == -9 and b.d == 300 and b.e == string.byte("x"))
  assert(b.f == -123456789 and b.g == 0x2345678)
  local w = ffi.new("struct bits", { a = 6, b = 31, c = -64, d = 511, e = 65, f = -(2 ^ 39) // 1, g = 2 ^ 30 - 1 })
  assert(lib.bits_equal(w, 6, 31, -64, 511, 65, -(2 ^ 39) // 1, 2 ^ 30 - 1) == 1)
  -- writing masks to the field's width and leaves neighbours alone
  w.a = 9
  assert(w.a == 1 and w.b == 31)
  local b2 = ffi.new("struct bits2")
  lib.bits2_fill(b2)
  assert(b2.a == 9 and b2.b == 6 and b2.c == 1 and b2.d == 4000)
  b2.d = 17
  assert(lib.bits2_equal(b2, 9, 6, 1, 17) == 1)
  local ofs, pos, width = ffi.offsetof("struct bits", "d")
  assert(ofs == 4 and pos == 0 and width == 9)
end

function cases.type_names()
  local names = {
    { "int", "ctype<int>" },
    { "point", "ctype<struct point>" },
    { "struct node *", "ctype<struct node *>" },
    { "binop", "ctype<int (*)(int, int)>" },
    { "enum color", "ctype<enum color>" },
    { "const char *[3]", "ctype<const char *[3]>" },
    { "double [?]", "ctype<double [?]>" },
    { "uint8_t", "ctype<unsigned char>" },
    { "long", "ctype<int64_t>" },
  }
  for _, c in ipairs(names) do
    local got = tostring(ffi.typeof(c[1]))
    assert(got == c[2], c[1] .. " is named " .. got)
  end
end

function cases.sizes_of_base_and_derived_types()
  local sizes = {
    { "char", 1 }, { "short", 2 }, { "int", 4 }, { "long", 8 }, { "long long", 8 }, { "float", 4 },
    { "double", 8 }, { "void *", 8 }, { "bool", 1 }, { "int16_t", 2 }, { "uint32_t", 4 }, { "size_t", 8 },
    { "int[10]", 40 }, { "char[3][5]", 15 }, { "int (*)(void)", 8 }, { "union number", 8 },
  }
  for _, c in ipairs(sizes) do assert(ffi.sizeof(c[1]) == c[2], c[1]) end
  assert(ffi.sizeof("int[?]", 5) == 20)
  assert(ffi.sizeof("int[?]") == nil)
  ffi.cdef "struct flexv { int n; double data[?]; };"
  assert(ffi.sizeof("struct flexv", 3) == 32 and ffi.sizeof("struct flexv") == nil)
  assert(ffi.sizeof("struct flex") == 8)
  assert(ffi.sizeof("void") == nil)
  assert(ffi.sizeof(ffi.new("int[?]", 7)) == 28)
  assert(ffi.sizeof(ffi.new("struct flexv", 2)) == 24)
end

function cases.enums_and_constants()
  assert(ffi.C.RED == 0 and ffi.C.GREEN == 5 and ffi.C.BLUE == 6 and ffi.C.MASK == 19)
  ffi.cdef [[
    static const int LIMIT = 4 * sizeof(int) + (3 > 2 ? 1 : 0);
    enum { FLAG_A = 1 << 0, FLAG_B = 1 << 1, FLAG_AB = FLAG_A | FLAG_B, NEG = -3, CH = 'A' };
  ]]
  assert(ffi.C.LIMIT == 17 and ffi.C.FLAG_AB == 3 and ffi.C.NEG == -3 and ffi.C.CH == 65)
  local e = ffi.new("struct with_enum", { c = "BLUE" })
  assert(e.c == 6)
  e.c = ffi.C.GREEN
  assert(e.c == 5)
  expect_error("invalid value 'PURPLE'", function() e.c = "PURPLE" end)
  local arr = ffi.new("int[FLAG_AB + 1]")
  assert(ffi.sizeof(arr) == 16)
end

function cases.typedefs_forward_declarations_and_recursion()
  ffi.cdef [[
    typedef struct later later_t;
    struct later { int v; later_t *self; };
    typedef unsigned int uint_t, *uint_ptr;
    typedef char name_t[16];
  ]]
  local l = ffi.new("later_t", { v = 3 })
  l.self = l
  assert(l.self.self.v == 3)
  assert(ffi.sizeof("uint_ptr") == 8 and ffi.sizeof("name_t") == 16)
  assert(ffi.istype("uint_t", ffi.new("unsigned int")))
  -- an incomplete struct may be pointed to but not created
  ffi.cdef "struct opaque;"
  assert(ffi.sizeof("struct opaque *") == 8)
  expect_error("unknown", ffi.new, "struct opaque")
end

function cases.dollar_parameters()
  local pt = ffi.typeof("point")
  local arr = ffi.typeof("$[$]", pt, 4)
  assert(ffi.sizeof(arr) == 32)
  assert(tostring(ffi.typeof("$ *", pt)) == "ctype<struct point *>")
  ffi.cdef("typedef $ point_alias;", pt)
  assert(ffi.istype("point_alias", ffi.new("point")))
  expect_error("not a ctype", ffi.typeof, "$ *", 3)
end

function cases.bad_declarations_raise_errors()
  local bad = {
    { "int x", "';' expected" },
    { "struct { int a; ", "'}' expected" },
    { "int a[-1];", "negative array size" },
    { "int f(void)[3];", "function returning an array" },
    { "typedef int dup_t; typedef double dup_t;", "attempt to redefine 'dup_t'" },
    { "struct twice { int a; }; struct twice { int b; };", "attempt to redefine 'struct twice'" },
    { "struct self_ref { struct self_ref inner; };", "incomplete type" },
    { "int div0[1 / 0];", "division by zero" },
    { "unsigned signed bad;", "both signed and unsigned" },
    { "struct wide { int x : 33; };", "bad bit-field width" },
    { "struct twin { int a; int a; };", "duplicate member 'a'" },
    { "int a[2]; int b[?][?];", "only the outermost" },
    { "void v;", "incomplete type" },
    { "int @;", "unexpected character" },
    { "struct flexmid { int a[]; int b; };", "not the last member" },
    { "double _Complex z;", "complex numbers are not supported" },
    { "int huge[1099511627776][1099511627776];", "too large" },
  }
  for _, c in ipairs(bad) do expect_error(c[2], ffi.cdef, c[1]) end
  expect_error("line 3", ffi.cdef, "int ok1;\nint ok2;\nint broken(")
  for _, t in ipairs { "int int int x", "struct", "int (", "nosuchtype", "int[3] x" } do
    assert(not pcall(ffi.typeof, t), t)
  end
end

return cases
