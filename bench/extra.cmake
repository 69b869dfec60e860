include(${CMAKE_CURRENT_SOURCE_DIR}/genapi/genapi.cmake OPTIONAL)
