# The node-map owner against the engine: links the GenICam layer (through the core) and
# reuses the tests' RAM port and sample description.
if(TARGET XmlParse_bench)
  target_include_directories(XmlParse_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(XmlParse_bench PRIVATE
    TESSARO_GENAPI_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/genapi/data")
endif()
