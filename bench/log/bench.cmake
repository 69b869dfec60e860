# The log benchmark compares against spdlog's asynchronous logger (benchmark only).
if(TARGET LogPrint_bench)
  find_package(spdlog REQUIRED)
  target_link_libraries(LogPrint_bench PRIVATE spdlog::spdlog)
endif()
