# Runs the include check on FIXTURE and passes only if the check fails and reports exactly
# the lines the fixture marks with a trailing "// backward": a miss, an extra report or a
# check that passes all fail here.
#
#   cmake -DCHECK=<check_module_order.cmake> -DFIXTURE=<tree> -P check_fixture.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(FIXTURE "${FIXTURE}" ABSOLUTE)
get_filename_component(CHECK "${CHECK}" ABSOLUTE)
execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with backward includes")
endif()

file(GLOB_RECURSE files RELATIVE ${FIXTURE} ${FIXTURE}/*)
list(SORT files)
set(expected 0)
set(missed)
foreach(file IN LISTS files)
    file(STRINGS ${FIXTURE}/${file} marked REGEX "// backward$")
    foreach(line IN LISTS marked)
        string(STRIP "${line}" line)
        math(EXPR expected "${expected} + 1")
        string(FIND "${output}" "${file}: ${line}: " at)
        if(at EQUAL -1)
            list(APPEND missed "${file}: ${line}")
        endif()
    endforeach()
endforeach()

if(expected EQUAL 0)
    message(FATAL_ERROR "no line of ${FIXTURE} is marked // backward")
endif()
if(missed)
    list(JOIN missed "\n  " missed)
    message(FATAL_ERROR "the check did not report:\n  ${missed}")
endif()
string(REGEX MATCHALL "[^\n]* is not below [^\n]*" reports "${output}")
list(LENGTH reports reported)
if(NOT reported EQUAL expected)
    message(FATAL_ERROR "the check reported ${reported} lines, the fixture marks ${expected}")
endif()
