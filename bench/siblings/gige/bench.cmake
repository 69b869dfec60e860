# GigE Vision receive benchmark: our receiver against aravis's own stream.
if(TARGET Receive_bench)
  pkg_check_modules(ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)
  target_link_libraries(Receive_bench PRIVATE tessaro_gige_proto PkgConfig::ARAVIS)
endif()
