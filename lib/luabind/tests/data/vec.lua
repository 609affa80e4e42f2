local Vec = CS.Test.Vec
local a = Vec(1, 2)
local b = Vec(3, 4)
local c = a + b
assert(c.x == 4 and c.y == 6, "add")
assert((a * 2).y == 4 and (2 * a).x == 2, "scale both ways")
assert(a == Vec(1, 2) and a ~= b, "eq")
assert(tostring(a) == "(1.000000, 2.000000)", tostring(a))
assert(b:Length2() == 25)
local zero = Vec()
assert(zero.x == 0)
-- A copy: changing c leaves a and b alone.
c.x = 100
assert(a.x == 1 and b.x == 3)
local alias = a
alias.y = 7
assert(a.y == 7, "same userdata")
