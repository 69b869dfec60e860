# Tests of the Camera Link stand-in: they dlopen the built libZtCamLVision.so and put the
# simulated camera (tessaro_caml_responder) on the far end of a pseudo-terminal.
if(TARGET ZtCamLVision)
  file(GLOB_RECURSE CAML_STANDIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(src ${CAML_STANDIN_TEST_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    target_link_libraries(${name} PRIVATE tessaro_caml_responder ${CMAKE_DL_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/siblings/caml ${CMAKE_SOURCE_DIR}/src)
    add_dependencies(${name} ZtCamLVision)
  endforeach()
endif()
