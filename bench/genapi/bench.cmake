# Benchmarks of the GenICam layer: they link the layer and reuse the tests' RAM port.
if(TARGET NodeAccess_bench)
  target_link_libraries(NodeAccess_bench PRIVATE tessaro_genapi)
  target_include_directories(NodeAccess_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(NodeAccess_bench PRIVATE
    TESSARO_GENAPI_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/genapi/data")
endif()
