# Translation tables are TOML files (header-only toml11).
find_package(toml11 REQUIRED)
target_link_libraries(${t} PUBLIC toml11::toml11)
