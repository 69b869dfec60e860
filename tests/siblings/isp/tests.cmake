# Tests of the image-signal-processing library: they dlopen the built libZtISPControl.so, which
# runs its steps through libPixmill.so beside it.
if(TARGET ZtISPControl)
  file(GLOB_RECURSE ISP_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(src ${ISP_TEST_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    add_dependencies(${name} ZtISPControl Pixmill)
  endforeach()
endif()
