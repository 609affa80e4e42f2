/* The shared library the ffi tests load: layouts as the C compiler sees
   them, and functions covering the calling conventions the module uses. */
#include <errno.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "data/layout.h"

struct size_entry { const char *name; size_t size, align; };
struct offset_entry { const char *type, *field; size_t offset; };

#define SIZE(T) {#T, sizeof(T), _Alignof(T)}
#define OFF(T, F) {#T, #F, offsetof(T, F)}

static const struct size_entry sizes[] = {
    SIZE(point), SIZE(struct mixed), SIZE(struct nested), SIZE(struct bits), SIZE(struct packed_s),
    SIZE(struct aligned_s), SIZE(struct flex), SIZE(struct arrays), SIZE(union number), SIZE(struct with_fnptr),
    SIZE(enum color), SIZE(struct with_enum), SIZE(struct anon), SIZE(struct pack2), SIZE(struct bits2),
    SIZE(struct vec3), SIZE(struct big), SIZE(struct node), SIZE(binop),
};
static const struct offset_entry offsets[] = {
    OFF(point, y), OFF(struct mixed, d), OFF(struct mixed, s), OFF(struct mixed, i), OFF(struct mixed, tail),
    OFF(struct nested, inner), OFF(struct nested, inner.c), OFF(struct nested, u), OFF(struct bits, e),
    OFF(struct packed_s, b), OFF(struct packed_s, c), OFF(struct aligned_s, b), OFF(struct flex, data),
    OFF(struct arrays, grid), OFF(struct arrays, ptrs), OFF(struct with_fnptr, name), OFF(struct with_enum, k),
    OFF(struct anon, i), OFF(struct anon, d), OFF(struct pack2, b), OFF(struct pack2, c), OFF(struct pack2, d),
    OFF(struct vec3, z), OFF(struct big, d), OFF(struct node, next),
};

int layout_sizes(int i, const char **name, size_t *size, size_t *align) {
  if (i < 0 || (size_t)i >= sizeof sizes / sizeof sizes[0]) return 0;
  *name = sizes[i].name;
  *size = sizes[i].size;
  *align = sizes[i].align;
  return 1;
}

int layout_offsets(int i, const char **type, const char **field, size_t *offset) {
  if (i < 0 || (size_t)i >= sizeof offsets / sizeof offsets[0]) return 0;
  *type = offsets[i].type;
  *field = offsets[i].field;
  *offset = offsets[i].offset;
  return 1;
}

void bits_fill(struct bits *b) {
  memset(b, 0, sizeof *b);
  b->a = 5; b->b = 17; b->c = -9; b->d = 300; b->e = 'x'; b->f = -123456789LL; b->g = 0x2345678;
}
int bits_equal(const struct bits *b, unsigned a, unsigned bb, int c, unsigned d, char e, long long f, unsigned g) {
  return b->a == a && b->b == bb && b->c == c && b->d == d && b->e == e && b->f == f && b->g == g;
}
void bits2_fill(struct bits2 *b) { b->a = 9; b->b = 6; b->c = 1; b->d = 4000; }
int bits2_equal(const struct bits2 *b, int a, int bb, int c, int d) { return b->a == a && b->b == bb && b->c == c && b->d == d; }

int add_ints(int a, int b) { return a + b; }
double scale(double v, float f) { return v * f; }
point make_point(int x, int y) { point p = {x, y}; return p; }
struct big make_big(double a) { struct big b = {a, a * 2, a * 3, (int)a}; return b; }
int point_sum(point p) { return p.x + p.y; }
double vec_len2(struct vec3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
int apply(binop f, int a, int b) { return f(a, b); }
int64_t apply_i64(int64_t (*f)(int64_t), int64_t v) { return f(v); }
double apply_double(double (*f)(double, float), double a) { return f(a, 0.5f); }
int apply_struct(int (*f)(point), int x, int y) { point p = {x, y}; return f(p); }
int apply_many(int (*f)(int, int, int, int, int, int, int, int, int), int base) {
  return f(base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6, base + 7, base + 8);
}
uint8_t small_from(uint8_t (*f)(void)) { return f(); }
int8_t neg_from(int8_t (*f)(void)) { return f(); }

int sum_ints(int n, ...) {
  va_list ap; int s = 0;
  va_start(ap, n);
  for (int i = 0; i < n; ++i) s += va_arg(ap, int);
  va_end(ap);
  return s;
}
double sum_doubles(int n, ...) {
  va_list ap; double s = 0;
  va_start(ap, n);
  for (int i = 0; i < n; ++i) s += va_arg(ap, double);
  va_end(ap);
  return s;
}
int fail_with(int e) { errno = e; return -1; }

int counter_global = 7;
const int answer_global = 42;
point origin_global = {3, 4};

const char *greeting(void) { return "hello from testlib"; }
void *null_pointer(void) { return NULL; }
int list_sum(const struct node *n) { int s = 0; for (; n; n = n->next) s += n->value; return s; }
long long ll_neg(long long v) { return -v; }
unsigned long long ull_max(void) { return ~0ULL; }
uint8_t small_ret(void) { return 200; }
int8_t neg_small(void) { return -5; }
bool is_even(int v) { return v % 2 == 0; }
double flex_sum(const struct flex *f) { double s = 0; for (int i = 0; i < f->n; ++i) s += f->data[i]; return s; }
enum color next_color(enum color c) { return c == RED ? GREEN : BLUE; }
int anon_kind(const struct anon *a) { return a->kind == 1 ? (int)a->d : a->i; }

static nullary stored;
void store_callback(nullary f) { stored = f; }
int call_stored(void) { return stored ? stored() : -1; }
