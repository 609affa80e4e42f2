hearth_fuzz(anim_clip SOURCES fuzz_anim_clip.cpp DEPS engine_anim)
