# Configures FIXTURE, a project whose module folder holds one header its SOURCES do not list,
# into BINARY, and passes only if that configure fails naming the header and no other file.
#
#   cmake -DFIXTURE=<project> -DBINARY=<folder> -DMODULE_CMAKE=<velnor_module.cmake>
#         -DGENERATOR=<generator> -DCXX=<compiler> -P check_sources_fixture.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${BINARY}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${BINARY} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DVELNOR_MODULE_CMAKE=${MODULE_CMAKE}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "the configure passed a module folder with an unlisted header")
endif()
# CMake wraps the message's lines.
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
if(NOT flat MATCHES "src/base/ holds files that its SOURCES do not list: unlisted\\.h Call Stack")
    message(FATAL_ERROR "the configure did not fail on exactly the unlisted header")
endif()
