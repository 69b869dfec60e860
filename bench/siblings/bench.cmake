# Render benchmark: both render libraries' entries against a plain XShmPutImage (needs DISPLAY).
if(TARGET Render_bench AND TARGET ZtRender AND TARGET Lustrex)
  find_package(X11 REQUIRED)
  target_link_libraries(Render_bench PRIVATE X11::X11 X11::Xext ${CMAKE_DL_LIBS})
  target_include_directories(Render_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(Render_bench PRIVATE TESSARO_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  add_dependencies(Render_bench ZtRender Lustrex)
endif()

# Image library benchmarks: the built libPixmill.so (loaded as the library loads it) against
# OpenCV (cvtColor, rotate, filter2D), memcpy, and libpng / libjpeg-turbo called directly.
# Without OpenCV its comparisons are left out.
foreach(name Pixmill_bench PixmillEnhance_bench)
  if(TARGET ${name})
    pkg_check_modules(PIXMILL_BENCH_DEPS REQUIRED IMPORTED_TARGET libturbojpeg libpng)
    target_link_libraries(${name} PRIVATE PkgConfig::PIXMILL_BENCH_DEPS ${CMAKE_DL_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_definitions(${name} PRIVATE TESSARO_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
    add_dependencies(${name} Pixmill)
    find_package(OpenCV QUIET COMPONENTS core imgproc)
    if(OpenCV_FOUND)
      target_link_libraries(${name} PRIVATE ${OpenCV_LIBS})
      target_include_directories(${name} PRIVATE ${OpenCV_INCLUDE_DIRS})
      target_compile_definitions(${name} PRIVATE PIXMILL_BENCH_OPENCV=1)
    else()
      message(STATUS "${name}: OpenCV not found, its comparisons are left out")
    endif()
  endif()
endforeach()
