# The discovery benchmark drives the stand-in transports and producers built beside it.
if(TARGET Enumerate_bench)
  target_include_directories(Enumerate_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/Modules/Discovery
    ${CMAKE_SOURCE_DIR}/siblings/producer ${CMAKE_SOURCE_DIR}/siblings/gige ${CMAKE_SOURCE_DIR}/siblings/caml)
  target_link_libraries(Enumerate_bench PRIVATE tessaro_gige_proto tessaro_caml_responder ${CMAKE_DL_LIBS})
  get_property(discovery_bench_producers GLOBAL PROPERTY TESSARO_PRODUCER_TARGETS)
  add_dependencies(Enumerate_bench ZTGigEVisionSDK ZtUsb3vTL ZtCamLVision ${discovery_bench_producers})
endif()
