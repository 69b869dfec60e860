# Tests of the two render libraries: they dlopen the built libZtRender.so and libLustrex.so and
# draw into windows of a real X server (DISPLAY; scripts/test starts Xvfb). Label x11. They take
# turns on the screen: a window covered by another test's window would not read back.
if(TARGET ZtRender AND TARGET Lustrex)
  find_package(X11 REQUIRED)
  set(TESSARO_X11_LABEL_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/x11_labels.cmake)
  file(WRITE ${TESSARO_X11_LABEL_SCRIPT} "")
  file(GLOB RENDER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(src ${RENDER_TEST_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(name siblings_render_${base})
    target_link_libraries(${name} PRIVATE X11::X11 ${CMAKE_DL_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/siblings/render
      ${CMAKE_SOURCE_DIR}/siblings/lustrex)
    add_dependencies(${name} ZtRender Lustrex)
    file(APPEND ${TESSARO_X11_LABEL_SCRIPT}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"unit;x11\" RESOURCE_LOCK x11_screen)\nendif()\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${TESSARO_X11_LABEL_SCRIPT})
endif()
