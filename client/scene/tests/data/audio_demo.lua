-- Plays music and sounds by address once the content package is ready.
local am = CS.AudioManager.Instance
CS.AssetManager.Instance:InitAssets(function(ok)
  print("assets ready", ok)
  am:PlayBGM("Assets/Res/Audio/music.wav", true)
  am.MusicVolume = 0.5
  local id = am:PlaySound("Assets/Res/Audio/tone.ogg", false, nil)
  local loopId = am:PlaySound("Assets/Res/Audio/click.wav", true)
  local missing = am:PlaySound("Assets/Res/Audio/none.ogg", false)
  print("sound ids", id, loopId, missing)
  print("sound recorded", am:GetAudioSource(id) ~= nil, "listener volume", CS.Engine.AudioListener.volume)
  -- Checks again a few frames later (an async load answers on a later frame).
  CS.AssetManager.Instance:LoadAssetAsync_Lua("demo", "Assets/Res/Audio/music.wav", "TextAsset", function()
    local src = am:GetAudioSource(id)
    print("tone length", src.clip.length, "playing", src.isPlaying, "music", am.MusicVolume)
    print("loop playing", am:GetAudioSource(loopId).isPlaying, "missing idle", not am:GetAudioSource(missing).isPlaying)
    am:StopSound(loopId)
    print("after stop", am:GetAudioSource(loopId) == nil)
  end, false)
end)
