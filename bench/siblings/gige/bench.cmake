# GigE Vision receive benchmark: our receiver, the transport library's entries and aravis's own
# stream.
if(TARGET Receive_bench)
  pkg_check_modules(ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  target_link_libraries(Receive_bench PRIVATE tessaro_gige_proto PkgConfig::ARAVIS ${CMAKE_DL_LIBS})
  target_include_directories(Receive_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(Receive_bench PRIVATE TESSARO_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  add_dependencies(Receive_bench ZTGigEVisionSDK)
endif()
