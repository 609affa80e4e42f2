/* Declarations shared by the C test library (compiled by the C compiler)
   and the Lua tests (read by ffi.cdef): both must agree on every layout. */
typedef struct point { int x, y; } point;
struct mixed { char c; double d; short s; int i; char tail; };
struct nested { char a; struct { short b; long long c; } inner; union { int i; float f; char bytes[3]; } u; };
struct bits { unsigned a : 3; unsigned b : 5; int c : 7; unsigned : 0; unsigned d : 9; char e; long long f : 40; unsigned g : 30; };
struct __attribute__((packed)) packed_s { char a; int b; short c; };
struct aligned_s { char a; int b __attribute__((aligned(16))); };
struct flex { int n; double data[]; };
struct arrays { char name[7]; int grid[3][4]; void *ptrs[2]; };
union number { long long i; double d; unsigned char raw[8]; };
struct with_fnptr { int (*cb)(int, int); const char *name; };
enum color { RED, GREEN = 5, BLUE, MASK = 1 << 4 | 3 };
struct with_enum { enum color c; char k; };
struct anon { int kind; union { int i; double d; }; };
#pragma pack(push, 2)
struct pack2 { char a; int b; char c; double d; };
#pragma pack(pop)
struct bits2 { unsigned char a : 4; unsigned char b : 4; unsigned char c : 1; unsigned short d : 12; };
struct vec3 { float x, y, z; };
struct big { double a, b, c; int d; };
struct node { int value; struct node *next; };
typedef int (*binop)(int, int);
typedef int (*nullary)(void);
