# TOML reading (header-only toml11) and message formatting (fmt).
find_package(toml11 REQUIRED)
find_package(fmt REQUIRED)
target_link_libraries(${t} PUBLIC toml11::toml11 fmt::fmt)
