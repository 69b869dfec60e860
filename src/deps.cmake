# Link dependencies of the core.
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(tessaro_core PUBLIC PkgConfig::MINIZIP ZLIB::ZLIB)
# The GenICam layer, and tinyxml2 (event entries of descriptions, interface feature files).
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
target_link_libraries(tessaro_core PUBLIC tessaro_genapi PkgConfig::TINYXML2)
