# Tests of the image library: they dlopen the built libPixmill.so and read its output back with
# libjpeg-turbo, libpng and libtiff; the VK encoder comes from tessaro_vkcodec.
if(TARGET Pixmill)
  pkg_check_modules(PIXMILL_TEST_DEPS REQUIRED IMPORTED_TARGET libturbojpeg libpng libtiff-4)
  file(GLOB_RECURSE PIXMILL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(src ${PIXMILL_TEST_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    target_link_libraries(${name} PRIVATE tessaro_vkcodec PkgConfig::PIXMILL_TEST_DEPS ${CMAKE_DL_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    add_dependencies(${name} Pixmill)
  endforeach()
endif()
