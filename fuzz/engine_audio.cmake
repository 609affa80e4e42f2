hearth_fuzz(audio_clip SOURCES fuzz_audio_clip.cpp DEPS engine_audio)
