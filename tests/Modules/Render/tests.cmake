# The render object against the real render libraries in windows of a real X server
# (scripts/test starts Xvfb); the tests take turns on the screen.
if(TARGET Modules_Render_ZtRender_test AND TARGET ZtRender AND TARGET Lustrex)
  find_package(X11 REQUIRED)
  target_link_libraries(Modules_Render_ZtRender_test PRIVATE X11::X11)
  target_include_directories(Modules_Render_ZtRender_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/siblings/render
    ${CMAKE_SOURCE_DIR}/siblings/render ${CMAKE_SOURCE_DIR}/siblings/lustrex)
  add_dependencies(Modules_Render_ZtRender_test ZtRender Lustrex)
  if(TARGET Pixmill)
    add_dependencies(Modules_Render_ZtRender_test Pixmill)
  endif()
  set(TESSARO_RENDER_OBJECT_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/render_object_labels.cmake)
  file(WRITE ${TESSARO_RENDER_OBJECT_SCRIPT}
    "if(Modules_Render_ZtRender_test_TESTS)\n  set_tests_properties(\${Modules_Render_ZtRender_test_TESTS} PROPERTIES LABELS \"unit;x11\" RESOURCE_LOCK x11_screen)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${TESSARO_RENDER_OBJECT_SCRIPT})
endif()
