-- A short tour for `hearth --exec`: libc calls, a qsort callback, a struct, 64-bit cdata, a bounds error.
local ffi = require "ffi"
ffi.cdef [[
  size_t strlen(const char *);
  int snprintf(char *, size_t, const char *, ...);
  void qsort(void *, size_t, size_t, int (*)(const void *, const void *));
  typedef struct { float x, y; } vec2;
]]
local buf = ffi.new("char[64]")
ffi.C.snprintf(buf, 64, "%s has %d letters", "hearth", ffi.C.strlen("hearth"))
print(ffi.string(buf))
local a = ffi.new("int[5]", { 4, 1, 3, 5, 2 })
ffi.C.qsort(a, 5, 4, function(p, q) return ffi.cast("const int *", p)[0] - ffi.cast("const int *", q)[0] end)
print("sorted:", a[0], a[1], a[2], a[3], a[4])
local v = ffi.new("vec2", 1.5, 2)
print(v, v.x + v.y, ffi.sizeof("vec2"), tostring(ffi.new("int64_t", 2) ^ 40))
print(pcall(function() return a[5] end))
