-- A script class with its functions on the metatable, as game scripts write them.
local Door = {}
Door.__index = Door

function Door:Awake() self.awoken = true end
function Door:CreateInst(name) self.count = (self.count or 0) + 1; return name .. "#" .. self.count end
function Door:LinkValue(k, v) self[k] = v end
function Door:Explode() error("kaboom") end

instance = setmetatable({}, Door)
