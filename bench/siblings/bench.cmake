# Render benchmark: both render libraries' entries against a plain XShmPutImage (needs DISPLAY).
if(TARGET Render_bench AND TARGET ZtRender AND TARGET Lustrex)
  find_package(X11 REQUIRED)
  target_link_libraries(Render_bench PRIVATE X11::X11 X11::Xext ${CMAKE_DL_LIBS})
  target_include_directories(Render_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(Render_bench PRIVATE TESSARO_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  add_dependencies(Render_bench ZtRender Lustrex)
endif()
