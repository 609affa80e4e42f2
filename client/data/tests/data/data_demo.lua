-- Every script-facing operation of client/data, as a script author uses them.
-- Run with: hearth --exec client/data/tests/data/data_demo.lua (DIR defaults to /tmp).
local DIR = DIR or "/tmp/hearth_data_demo"
local CS = CS
local T, F, G, L, A, H = CS.CSharpLuaTable, CS.FileHelper, CS.GZipHelper, CS.LZMASDK, CS.AES, CS.TimeHelper
local function check(cond, what) if not cond then error("check failed: " .. what, 2) end end

F.SafeClearDir(DIR)

-- Lua-table text: build from a live table, write, read back, sort.
local save = T.FromLuaTable({ gold = 10, name = "Ann", bag = { "apple", 3.5 }, flags = { tutorial = true } })
check(save:GetField("gold") == "10", "FromLuaTable number")
check(save:get_Item("bag"):GetField("1") == "apple", "nested list")
save:SetField("level", 7)
save:SetField("name", "Bea")
save:Sort()
save:WriteToLocalFileEx(DIR .. "/save.lua", "Save")
local loaded = dofile(DIR .. "/save.lua")
check(loaded.gold == 10 and loaded.name == "Bea" and loaded.bag[2] == 3.5, "the file is a Lua chunk")
local back = T.ParseFromFileEx(DIR .. "/save.lua")
check(back:GetField("level") == "7" and back:GetTable("flags"):GetField("tutorial") == "true", "Ex read")
check(back.TotalWrite == 6, "write total " .. tostring(back.TotalWrite))
save:WriteToFile(DIR .. "/plain.txt")
check(T.ParseFromFile(DIR .. "/plain.txt"):GetField("gold") == "10", "plain read")
save:WriteToFileEx(DIR .. "/global.lua", "Save", false)
check(T.ParseFromFile(DIR .. "/missing.txt") == nil, "missing file gives nil")
check(T.ParseFromString("a=1,b={c=2,},"):GetTable("b"):GetField("c") == "2", "ParseFromString")
check(T.ParseFromStringEx("local X = { k = 'v', }"):GetField("k") == "v", "ParseFromStringEx")
local ok, err = pcall(T.ParseFromStringEx, "no braces at all")
check(not ok and tostring(err):find("closing brace"), "Ex error")
local t = T()
t:SetField("k", "v")
t:SetField("k", nil)
check(t:GetField("k") == nil and t.TotalWrite == 0, "SetField nil removes")
t:ParseLuaTable("x=1,y=2,", function() end)
check(t.Value.x == "1" and #t:FieldKeys() == 2, "ParseLuaTable and Value")
t:set_Item("child", T())
check(t.Table.child ~= nil, "Table map")
t:UpdateWriteCount(0)

-- Background reads and writes, polled through their result objects.
local w = save:WriteToFileAsync(DIR .. "/async.txt")
while not w.IsDone do end
check(w.Error == "" and w.Progress == 1, "async write done")
local wx = save:WriteToFileExAsync(DIR .. "/asyncex.lua", "Save")
while not wx.IsDone do end
local r = T.ParseFormFileAsync(DIR .. "/async.txt")
while not r.IsDone do end
check(r.Obj:GetField("gold") == "10" and r.Progress == 1 and r.Total > 0 and r.Current == r.Total, "async read")
local rx = T.ParseFormFileExAsync(DIR .. "/asyncex.lua")
while not rx.IsDone do end
check(rx.Obj:GetField("level") == "7", "async Ex read")
local rs = T.ParseFromStringAsync("a=1,")
while not rs.IsDone do end
local bad = T.ParseFromStringExAsync("{ [\"\"]=1, }")
while not bad.IsDone do end
check(bad.Obj == nil and bad.Error:find("malformed key"), "failed async read: " .. tostring(bad.Error))

-- Files.
check(F.SafeWriteAllText(DIR .. "/a/b.txt", "hello"), "SafeWriteAllText")
check(F.SafeReadAllText(DIR .. "/a/b.txt") == "hello", "SafeReadAllText")
check(F.SafeWriteAllBytes(DIR .. "/a/c.bin", "\0\1\2"), "SafeWriteAllBytes")
check(F.SafeReadAllBytes(DIR .. "/a/c.bin") == "\0\1\2", "SafeReadAllBytes")
check(F.SafeReadAllBase64(DIR .. "/a/c.bin") == "AAEC", "SafeReadAllBase64")
check(F.SafeWriteAllLines(DIR .. "/a/l.txt", { "x", "y" }), "SafeWriteAllLines")
check(#F.SafeReadAllLines(DIR .. "/a/l.txt") == 2, "SafeReadAllLines")
check(F.FileExists(DIR .. "/a/b.txt") and F.DirExists(DIR .. "/a"), "exists")
check(F.GetFileNameFromUrl("https://cdn.example.com/avatar") == nil, "dotted host, no extension")
check(F.GetFileNameFromUrl("https://cdn.example.com/img/pet.png") == "/pet", "file name from url")
check(F.CheckFileDir(DIR .. "/new/x.txt") and F.DirExists(DIR .. "/new"), "CheckFileDir")
check(F.SafeCopyFile(DIR .. "/a/b.txt", DIR .. "/c/b.txt"), "SafeCopyFile")
check(F.SafeRenameFile(DIR .. "/c/b.txt", DIR .. "/c/d.txt"), "SafeRenameFile")
check(F.SafeCopyDir(DIR .. "/a", DIR .. "/copy", "*", { ".bin" }) and F.GetFilesCount(DIR .. "/copy") == 2, "SafeCopyDir")
check(F.SafeDeleteFiles(DIR .. "/copy", "*.txt") and F.GetFilesCount(DIR .. "/copy") == 0, "SafeDeleteFiles")
check(F.SafeDeleteFile(DIR .. "/c/d.txt") and F.SafeDeleteDir(DIR .. "/copy"), "delete")

-- Compression.
check(G.DecompressString(G.CompressString("text to pack")) == "text to pack", "gzip")
local packed = L.CompressMemoryLZMA("bytes to pack", true)
check(packed:byte(1) == 0x5D and L.DecompressMemoryZMA(packed, true) == "bytes to pack", "lzma")
check(L.BitOperation("a", 1) == "b" and L.BitOperation("", 1) == "" and L.OFFSET ~= nil, "BitOperation")
L.CompressMemoryLZMA("to a file", DIR .. "/m.lzma", false)
L.DecompressFileLZMA(DIR .. "/m.lzma", DIR .. "/m.txt")
L.CompressFileLZMA(DIR .. "/m.txt", DIR .. "/m2.lzma")
check(F.SafeReadAllText(DIR .. "/m.txt") == "to a file", "lzma files")
check(not pcall(L.DecompressMemoryZMA, "garbage", false), "bad lzma raises")

-- AES.
local c = A.Encrypt("secret note")
check(A.Decrypt(c) == "secret note" and #A.EncryptToBytes("") == 16, "AES")
check(A.DecryptToByte(A.EncryptToBytes("b")) == "b", "AES bytes")
local key, iv = string.rep("k", 32), string.rep("v", 16)
check(A.Decrypt(A.Encrypt("x", key, nil, iv), key, nil, iv) == "x", "AES with key")
check(not pcall(A.Encrypt, "x", string.rep("p", 20)), "a 20-byte key raises")
F.SafeWriteAllBytes(DIR .. "/enc.bin", A.EncryptToBytes("file"))
check(A.DecryptToByteByFile(DIR .. "/enc.bin") == "file", "AES file")
check(not pcall(A.DecryptToByteByString, "abc"), "AES by string")

-- Time.
local ms = H.GetCurrentTimeStampMillisecond()
check(ms > 2 ^ 31 and H.GetCurrentTimeStampSecond() == ms // 1000, "epoch counts")
check(H.GetCurrentTimeStampMinute() > 0 and H.GetCurrentTimeStampHour() > 0 and H.GetCurrentTimeStampDay() > 0, "units")
check(H.GetCurrentTimeStamp(CS.TimeType.Second) > 0, "GetCurrentTimeStamp")
local d = H.GetTimeWithTimeSpan(ms, CS.TimeType.Millisecond)
check(d.Year >= 2025 and #H.GetCurrentDateWithYMD() == 8 and #H.GetCurrentDateWithYMDHMS() == 14, "dates")
check(H.GetSysTimeZone():find("^GMT[+-]%d+$") and math.type(H.GetSysGMTTimeZone()) == "integer", "zone")
check(H.FuncCostTime(function() end) >= 0, "FuncCostTime")

F.SafeDeleteDir(DIR)
print("[data_demo] every data operation works")
RESULT = "ok"
