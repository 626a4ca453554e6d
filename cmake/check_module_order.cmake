# Fails when a file in <ROOT>/<module>/ includes "<other>/..." of a module that does not come
# before <module> in VELNOR_MODULE_ORDER. The include roots already keep a module from
# compiling against modules it does not link; this names every backward include at once, in
# well under a second, and also catches one that a stale or partial build would not reach.
#
#   cmake -DROOT=<folder holding the module folders> -P check_module_order.cmake
#
# Files directly in ROOT (main.cpp) belong to no module and are not checked.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/velnor_module_order.cmake)

if(NOT DEFINED ROOT OR NOT IS_DIRECTORY "${ROOT}")
    message(FATAL_ERROR "check_module_order: pass -DROOT=<folder holding the module folders>")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(include_regex "^[ \t]*#[ \t]*include[ \t]*[\"<]([A-Za-z0-9_]+)/")
set(checked 0)
set(problems 0)
set(below)
foreach(module IN LISTS VELNOR_MODULE_ORDER)
    if(IS_DIRECTORY "${ROOT}/${module}")
        file(GLOB_RECURSE files RELATIVE "${ROOT}"
            "${ROOT}/${module}/*.h" "${ROOT}/${module}/*.hpp"
            "${ROOT}/${module}/*.cpp" "${ROOT}/${module}/*.cc" "${ROOT}/${module}/*.inc")
        list(SORT files)
        foreach(file IN LISTS files)
            math(EXPR checked "${checked} + 1")
            file(STRINGS "${ROOT}/${file}" includes REGEX "${include_regex}")
            foreach(line IN LISTS includes)
                string(REGEX MATCH "${include_regex}" matched "${line}")
                set(used "${CMAKE_MATCH_1}")
                if(used IN_LIST VELNOR_MODULE_ORDER AND NOT used STREQUAL module
                        AND NOT used IN_LIST below)
                    string(STRIP "${line}" line)
                    message("${file}: ${line}: ${used} is not below ${module}")
                    math(EXPR problems "${problems} + 1")
                endif()
            endforeach()
        endforeach()
    endif()
    list(APPEND below ${module})
endforeach()

# A wrong ROOT would otherwise pass without looking at anything.
if(checked EQUAL 0)
    message(FATAL_ERROR "check_module_order: no module folder with sources under ${ROOT}")
endif()
if(problems GREATER 0)
    message(FATAL_ERROR "check_module_order: ${problems} backward include(s), ${checked} files checked")
endif()
message(STATUS "check_module_order: ${checked} files, every include points down the order")
