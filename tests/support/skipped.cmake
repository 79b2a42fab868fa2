# Run by ctest after the last test (CTEST_CUSTOM_POST_TEST): prints the
# tests that were skipped with the reason of each, which ctest itself shows
# only with -V, sorted, so that a clone without ../shared reads at a glance
# which data it lacks. ctest shows what this writes on standard output, and
# message() writes on standard error: echo writes it.
if(NOT EXISTS "${LIST}")
  return()
endif()
file(STRINGS "${LIST}" lines)
file(REMOVE "${LIST}")
list(LENGTH lines count)
if(count EQUAL 0)
  return()
endif()
list(SORT lines)
if(count EQUAL 1)
  set(text "1 test was skipped, and why:")
else()
  set(text "${count} tests were skipped, and why:")
endif()
foreach(line IN LISTS lines)
  string(APPEND text "\n${line}")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${text}")
