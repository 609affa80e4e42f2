# Built packages: bundle indexes and manifest bodies.
hearth_fuzz(bundle_index SOURCES fuzz_bundle_index.cpp DEPS lib_assetpkg)
hearth_fuzz(manifest_body SOURCES fuzz_manifest_body.cpp DEPS lib_assetpkg)
