# The repository's own scripts, run on trees the tests write to a temporary directory.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME scripts_check_include_cycles
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/CheckIncludeCycles_test.py)
set_tests_properties(scripts_check_include_cycles PROPERTIES LABELS "unit" TIMEOUT 120)
