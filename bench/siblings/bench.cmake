# Image library benchmark: the built libPixmill.so (loaded as the library loads it) against
# OpenCV's cvtColor, memcpy, and libpng / libjpeg-turbo called directly. Without OpenCV the
# comparison is left out.
if(TARGET Pixmill_bench)
  pkg_check_modules(PIXMILL_BENCH_DEPS REQUIRED IMPORTED_TARGET libturbojpeg libpng)
  target_link_libraries(Pixmill_bench PRIVATE PkgConfig::PIXMILL_BENCH_DEPS ${CMAKE_DL_LIBS})
  target_include_directories(Pixmill_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(Pixmill_bench PRIVATE TESSARO_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  add_dependencies(Pixmill_bench Pixmill)
  find_package(OpenCV QUIET COMPONENTS core imgproc)
  if(OpenCV_FOUND)
    target_link_libraries(Pixmill_bench PRIVATE ${OpenCV_LIBS})
    target_include_directories(Pixmill_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_compile_definitions(Pixmill_bench PRIVATE PIXMILL_BENCH_OPENCV=1)
  else()
    message(STATUS "Pixmill_bench: OpenCV not found, the cvtColor comparison is left out")
  endif()
endif()
