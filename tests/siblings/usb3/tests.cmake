# Tests of the USB3 Vision stand-in: they dlopen the built libZtUsb3vTL.so and drive it through
# its entries; simcam (for scripting the camera the stand-in hands out) and the stand-in's own
# headers are linked in.
if(TARGET ZtUsb3vTL)
  file(GLOB_RECURSE U3V_STANDIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  foreach(src ${U3V_STANDIN_TEST_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    target_link_libraries(${name} PRIVATE tessaro_simcam ${CMAKE_DL_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/siblings/usb3 ${CMAKE_SOURCE_DIR}/src)
    add_dependencies(${name} ZtUsb3vTL)
    if(TARGET ZtCamLVision)
      add_dependencies(${name} ZtCamLVision)
    endif()
  endforeach()
endif()

# The wire checks of the stream endpoint, compiled in directly (the shared object hides them).
if(TARGET siblings_usb3_U3vWire_test)
  target_sources(siblings_usb3_U3vWire_test PRIVATE ${CMAKE_SOURCE_DIR}/siblings/usb3/U3vStream.cpp)
  target_link_libraries(siblings_usb3_U3vWire_test PRIVATE tessaro_simboot)
endif()
