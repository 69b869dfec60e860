# GigE Vision receive benchmarks: our receiver, the transport library's entries and aravis's own
# stream from aravis's fake camera; the receiver's ceiling and many cameras at once from the
# simulated camera's fast sender.
if(TARGET Receive_bench)
  pkg_check_modules(ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  target_link_libraries(Receive_bench PRIVATE tessaro_gige_proto PkgConfig::ARAVIS ${CMAKE_DL_LIBS})
  target_include_directories(Receive_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(Receive_bench PRIVATE TESSARO_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  add_dependencies(Receive_bench ZTGigEVisionSDK)
endif()
foreach(name LineRate_bench MultiCamera_bench)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE tessaro_simgige tessaro_gige_proto)
  endif()
endforeach()
