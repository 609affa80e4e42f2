-- Calls into libc and into a library loaded with ffi.load: arguments and
-- results of every kind, variadic functions, callbacks, errno and symbols.
local ffi = require "ffi"

local function expect_error(fragment, fn, ...)
  local ok, err = pcall(fn, ...)
  assert(not ok, "expected an error containing '" .. fragment .. "'")
  assert(tostring(err):find(fragment, 1, true), "error '" .. tostring(err) .. "' lacks '" .. fragment .. "'")
end

local function readfile(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("a")
  f:close()
  return s
end

ffi.cdef [[
  size_t strlen(const char *s);
  int snprintf(char *buf, size_t size, const char *fmt, ...);
  void qsort(void *base, size_t n, size_t size, int (*cmp)(const void *, const void *));
  long strtol(const char *s, char **end, int base);
  int abs(int);
  double sqrt(double);
  char *strchr(const char *s, int c);
  void *malloc(size_t);
  void free(void *);
  int memcmp(const void *a, const void *b, size_t n);
]]
ffi.cdef(readfile(DATA .. "layout.h"))
ffi.cdef [[
  int add_ints(int a, int b);
  double scale(double v, float f);
  point make_point(int x, int y);
  struct big make_big(double a);
  int point_sum(point p);
  double vec_len2(struct vec3 v);
  int apply(binop f, int a, int b);
  int64_t apply_i64(int64_t (*f)(int64_t), int64_t v);
  double apply_double(double (*f)(double, float), double a);
  int apply_struct(int (*f)(point), int x, int y);
  int apply_many(int (*f)(int, int, int, int, int, int, int, int, int), int base);
  uint8_t small_from(uint8_t (*f)(void));
  int8_t neg_from(int8_t (*f)(void));
  int sum_ints(int n, ...);
  double sum_doubles(int n, ...);
  int fail_with(int e);
  extern int counter_global;
  extern const int answer_global;
  extern point origin_global;
  const char *greeting(void);
  void *null_pointer(void);
  int list_sum(const struct node *n);
  long long ll_neg(long long v);
  unsigned long long ull_max(void);
  uint8_t small_ret(void);
  int8_t neg_small(void);
  bool is_even(int v);
  double flex_sum(const struct flex *f);
  enum color next_color(enum color c);
  int anon_kind(const struct anon *a);
  void store_callback(nullary f);
  int call_stored(void);
  int testlib_renamed(int a, int b) __asm__("add_ints");
  int not_in_any_library(void);
]]

local lib = ffi.load(TESTLIB)
local C = ffi.C

local cases = {}

function cases.libc_calls()
  assert(C.strlen("hello") == 5 and C.strlen("") == 0)
  assert(C.abs(-12) == 12 and C.sqrt(2.25) == 1.5)
  local buf = ffi.new("char[64]")
  local n = C.snprintf(buf, 64, "%s=%d %.2f %c %lld", "x", 42, 1.5, 65, 1 << 40)
  assert(ffi.string(buf) == "x=42 1.50 A 1099511627776", ffi.string(buf))
  assert(n == #"x=42 1.50 A 1099511627776")
  C.snprintf(buf, 64, "%d|%u|%s", ffi.new("int8_t", -3), ffi.new("uint16_t", 65535), ffi.cast("const char *", "p"))
  assert(ffi.string(buf) == "-3|65535|p")
  local found = C.strchr("find me", string.byte("m"))
  assert(ffi.string(found) == "me")
  assert(C.strchr("abc", string.byte("z")) == ffi.nullptr)
  local endp = ffi.new("char *[1]")
  assert(C.strtol("123abc", endp, 10) == 123 and ffi.string(endp[0]) == "abc")
  local m = C.malloc(16)
  ffi.fill(m, 16, 1)
  assert(ffi.cast("uint8_t *", m)[15] == 1)
  C.free(m)
end

function cases.qsort_with_a_callback()
  local values = { 5, 3, 9, 1, 7, 2, 8 }
  local arr = ffi.new("int[?]", #values, values)
  local calls = 0
  C.qsort(arr, #values, ffi.sizeof("int"), function(a, b)
    calls = calls + 1
    local x, y = ffi.cast("const int *", a)[0], ffi.cast("const int *", b)[0]
    return x < y and -1 or (x > y and 1 or 0)
  end)
  for i = 1, #values - 1 do assert(arr[i - 1] <= arr[i]) end
  assert(arr[0] == 1 and arr[6] == 9 and calls > 0)
  -- an explicit callback, used twice, changed and freed
  local cmp = ffi.cast("int (*)(const void *, const void *)", function(a, b)
    return ffi.cast("const int *", b)[0] - ffi.cast("const int *", a)[0]
  end)
  C.qsort(arr, #values, 4, cmp)
  assert(arr[0] == 9 and arr[6] == 1)
  cmp:set(function(a, b) return ffi.cast("const int *", a)[0] - ffi.cast("const int *", b)[0] end)
  C.qsort(arr, #values, 4, cmp)
  assert(arr[0] == 1)
  cmp:free()
end

function cases.arguments_and_results()
  assert(lib.add_ints(2, 3) == 5 and lib.add_ints(-7, 2) == -5)
  assert(lib.scale(3, 0.5) == 1.5)
  local p = lib.make_point(3, 4)
  assert(ffi.istype("point", p) and p.x == 3 and p.y == 4)
  local b = lib.make_big(2)
  assert(b.a == 2 and b.b == 4 and b.c == 6 and b.d == 2)
  assert(lib.point_sum(p) == 7 and lib.point_sum({ 10, 20 }) == 30)
  assert(lib.vec_len2(ffi.new("struct vec3", 1, 2, 2)) == 9)
  assert(ffi.string(lib.greeting()) == "hello from testlib")
  assert(lib.null_pointer() == ffi.nullptr)
  assert(lib.ll_neg(math.mininteger + 1) == math.maxinteger)
  assert(tostring(lib.ull_max()) == "18446744073709551615ULL")
  assert(lib.small_ret() == 200 and lib.neg_small() == -5)
  assert(lib.is_even(4) == true and lib.is_even(3) == false)
  ffi.cdef "struct flexv { int n; double data[?]; };"
  local f = ffi.new("struct flexv", 3, { n = 3 })
  f.data[0], f.data[1], f.data[2] = 1.5, 2, 3
  assert(lib.flex_sum(ffi.cast("const struct flex *", f)) == 6.5)
  assert(lib.next_color("RED") == C.GREEN and lib.next_color(5) == 6)
  local a = ffi.new("struct anon", { kind = 1, d = 7.9 })
  assert(lib.anon_kind(a) == 7)
  a.kind, a.i = 0, 12
  assert(lib.anon_kind(a) == 12)
  local n3 = ffi.new("struct node", { 3 })
  local n2 = ffi.new("struct node", { 2, n3 })
  local n1 = ffi.new("struct node", { 1, n2 })
  assert(lib.list_sum(n1) == 6 and lib.list_sum(nil) == 0)
  assert(lib.testlib_renamed(20, 22) == 42)
end

function cases.argument_errors()
  expect_error("wrong number of arguments", function() return lib.add_ints(1) end)
  expect_error("wrong number of arguments", function() return lib.add_ints(1, 2, 3) end)
  expect_error("cannot convert 'string' to 'int'", function() return lib.add_ints("1", 2) end)
  expect_error("cannot convert 'struct vec3' to 'struct point'", function() return lib.point_sum(ffi.new("struct vec3")) end)
  expect_error("to 'const struct node *'", function() return lib.list_sum(ffi.new("int[1]")) end)
  expect_error("missing declaration for symbol 'nothing_declared'", function() return lib.nothing_declared end)
  expect_error("undefined symbol: not_in_any_library", function() return lib.not_in_any_library end)
  expect_error("NULL function pointer", function() return ffi.cast("binop", nil)(1, 2) end)
  expect_error("cannot load module", ffi.load, "no_such_library_anywhere")
  expect_error("cannot load module", ffi.load, "/nonexistent/libx.so")
end

function cases.variadic_calls()
  assert(lib.sum_ints(4, 1, 2, 3, 4) == 10)
  assert(lib.sum_ints(0) == 0)
  assert(lib.sum_ints(3, ffi.new("short", -5), true, 10) == 6)
  assert(lib.sum_doubles(3, 0.5, 1.25, ffi.new("float", 2)) == 3.75)
  expect_error("variadic argument", function() return lib.sum_ints(1, {}) end)
end

function cases.callbacks_of_every_shape()
  assert(lib.apply(function(a, b) return a * b end, 6, 7) == 42)
  assert(lib.apply_i64(function(v) return v * 2 end, 1 << 40) == 1 << 41)
  assert(lib.apply_double(function(a, f) return a + f end, 1) == 1.5)
  assert(lib.apply_struct(function(p) return p.x - p.y end, 9, 4) == 5)
  assert(lib.apply_many(function(...)
    local s = 0
    for _, v in ipairs { ... } do s = s + v end
    return s
  end, 1) == 45)
  assert(lib.small_from(function() return 250 end) == 250)
  assert(lib.neg_from(function() return -100 end) == -100)
  -- the same function converted again reuses its callback
  local same = function(a, b) return a - b end
  for i = 1, 100 do assert(lib.apply(same, i, 1) == i - 1) end
end

function cases.callback_errors_reach_the_caller()
  expect_error("boom inside", function()
    lib.apply(function() error("boom inside") end, 1, 2)
  end)
  expect_error("cannot convert 'string' to 'int'", function()
    lib.apply(function() return "not a number" end, 1, 2)
  end)
  -- the module still works afterwards
  assert(lib.apply(function(a, b) return a + b end, 1, 2) == 3)
end

function cases.stored_callbacks_and_free()
  local cb = ffi.cast("nullary", function() return 77 end)
  lib.store_callback(cb)
  assert(lib.call_stored() == 77)
  cb:set(function() return 78 end)
  assert(lib.call_stored() == 78)
  cb:free()
  -- a call after free is refused cleanly instead of running freed memory
  expect_error("callback was freed", function() return lib.call_stored() end)
  expect_error("callback expected", function() return ffi.cast("nullary", C.abs):free() end)
  lib.store_callback(nil)
  assert(lib.call_stored() == -1)
end

function cases.errno_after_calls()
  assert(lib.fail_with(34) == -1 and ffi.errno() == 34)
  local old = ffi.errno(0)
  assert(old == 34 and ffi.errno() == 0)
  C.strtol("99999999999999999999999", nil, 10)
  assert(ffi.errno() == 34) -- ERANGE
end

function cases.global_variables()
  assert(lib.counter_global == 7)
  lib.counter_global = 9
  assert(lib.counter_global == 9)
  assert(lib.answer_global == 42)
  expect_error("constant location", function() lib.answer_global = 1 end)
  local o = lib.origin_global
  assert(o.x == 3 and o.y == 4)
  o.y = 5
  assert(lib.origin_global.y == 5)
  expect_error("not a variable", function() lib.add_ints = 1 end)
end

function cases.function_pointers_as_values()
  local holder = ffi.new("struct with_fnptr", { cb = lib.add_ints, name = "adder" })
  assert(holder.cb(40, 2) == 42)
  assert(lib.apply(holder.cb, 1, 1) == 2)
  local fp = ffi.cast("binop", lib.add_ints)
  assert(fp(5, 5) == 10 and fp == holder.cb)
  assert(tostring(lib.add_ints):match("^cdata<int %(int, int%)>: 0x"))
end

function cases.callbacks_inside_coroutines()
  local co = coroutine.wrap(function(n)
    local arr = ffi.new("int[?]", n)
    for i = 0, n - 1 do arr[i] = (i * 7) % n end
    C.qsort(arr, n, 4, function(a, b) return ffi.cast("const int *", a)[0] - ffi.cast("const int *", b)[0] end)
    coroutine.yield(arr[0], arr[n - 1])
    return lib.apply(function(x, y) return x + y end, 20, 22)
  end)
  local lo, hi = co(10)
  assert(lo == 0 and hi == 9)
  assert(co() == 42)
end

function cases.unsupported_by_value_types_are_refused()
  ffi.cdef [[
      struct with_bits_arg { int a : 3; };
  ]]
  local u = ffi.cast("int (*)(union number)", lib.add_ints)
  expect_error("unions cannot be passed by value", function() return u(ffi.new("union number")) end)
  -- refused when the call is prepared, before any C code runs
  local f = ffi.cast("int (*)(struct with_bits_arg)", lib.add_ints)
  expect_error("bit-fields cannot be passed by value", function() return f(ffi.new("struct with_bits_arg")) end)
end

return cases
