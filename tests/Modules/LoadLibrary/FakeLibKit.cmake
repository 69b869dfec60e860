# Fake-library kit of the binding tests, shared with other areas' tests: fakes built into a
# variant directory of their own beside the test programs that load them.
include_guard(GLOBAL)
set(TESSARO_LL_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TESSARO_VARIANT_ROOT ${CMAKE_BINARY_DIR}/out/variants)

# tessaro_ll_fake(<target> <variant> <file name> <source> [MAP <version script>] [DEFS <defs>...])
function(tessaro_ll_fake target variant file source)
  cmake_parse_arguments(ARG "" "MAP" "DEFS" ${ARGN})
  # A relative source is one of the binding's fakes; other areas pass absolute paths.
  if(NOT IS_ABSOLUTE ${source})
    set(source ${TESSARO_LL_TEST_DIR}/fakes/${source})
  endif()
  add_library(${target} SHARED ${source})
  target_include_directories(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include ${TESSARO_LL_TEST_DIR})
  # No unique symbols: a library holding one can never be unloaded, and the tests unload.
  target_compile_options(${target} PRIVATE -Wno-unused-parameter -fno-gnu-unique)
  target_link_libraries(${target} PRIVATE Threads::Threads)
  if(ARG_DEFS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFS})
  endif()
  if(ARG_MAP)
    target_link_options(${target} PRIVATE -Wl,--version-script=${TESSARO_LL_TEST_DIR}/fakes/${ARG_MAP})
  endif()
  string(REGEX MATCH "^(.*)(\\.[^.]+)$" _ ${file})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${CMAKE_MATCH_1} SUFFIX ${CMAKE_MATCH_2}
    LIBRARY_OUTPUT_DIRECTORY ${TESSARO_VARIANT_ROOT}/${variant}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# tessaro_ll_variant_test(<source> <variant> <label> <fake targets>...). One label only: the
# test discovery flattens a list of labels; "concurrent" matches both -L unit and
# -L concurrent.
function(tessaro_ll_variant_test source variant labels)
  if(NOT IS_ABSOLUTE ${source})
    set(source ${TESSARO_LL_TEST_DIR}/${source})
  endif()
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(area ${source} DIRECTORY)
  get_filename_component(area ${area} NAME)
  set(target ${area}_${name})
  add_executable(${target} ${source})
  target_include_directories(${target} PRIVATE ${TESSARO_LL_TEST_DIR})
  target_link_libraries(${target} PRIVATE tessaro_testkit GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TESSARO_VARIANT_ROOT}/${variant})
  if(ARGN)
    add_dependencies(${target} ${ARGN})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}" TIMEOUT 120)
endfunction()

