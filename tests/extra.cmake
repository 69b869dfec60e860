# Extra test targets of the subsystems, each in a file of its own.
include(${CMAKE_CURRENT_SOURCE_DIR}/Modules/LoadLibrary/CMakeLists.txt)
