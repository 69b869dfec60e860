# The pipe benchmark serves with the tests' pattern server.
if(TARGET PipeRoundTrip_bench)
  target_include_directories(PipeRoundTrip_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
