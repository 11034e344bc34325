# Package manifests and the selection state file are TOML (header-only toml11).
find_package(toml11 REQUIRED)
target_link_libraries(${t} PUBLIC toml11::toml11)
