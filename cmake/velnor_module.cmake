# One static library per folder of src/. A module may link only modules that come
# before it in VELNOR_MODULE_ORDER; the check below turns a backward link into a
# configure error instead of a slow tangle.
set(VELNOR_MODULE_ORDER
    base platform ui model render editor store math cloud library board_screen app)

# Warnings and platform flags shared by every target of the project.
add_library(velnor_flags INTERFACE)
target_compile_options(velnor_flags INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /utf-8 /permissive->)
target_compile_definitions(velnor_flags INTERFACE
    QT_NO_KEYWORDS
    $<$<PLATFORM_ID:Windows>:NOMINMAX UNICODE _UNICODE>)
if(VELNOR_SANITIZE)
    target_compile_options(velnor_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(velnor_flags INTERFACE -fsanitize=address,undefined)
endif()

function(velnor_add_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
    list(FIND VELNOR_MODULE_ORDER ${name} own_index)
    if(own_index EQUAL -1)
        message(FATAL_ERROR "velnor_add_module: '${name}' is not in VELNOR_MODULE_ORDER")
    endif()
    set(dep_targets)
    foreach(dep IN LISTS ARG_DEPENDS)
        list(FIND VELNOR_MODULE_ORDER ${dep} dep_index)
        if(dep_index EQUAL -1 OR NOT dep_index LESS own_index)
            message(FATAL_ERROR "velnor_add_module: '${name}' may not depend on '${dep}'")
        endif()
        list(APPEND dep_targets velnor_${dep})
    endforeach()
    add_library(velnor_${name} STATIC ${ARG_SOURCES})
    target_include_directories(velnor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velnor_${name} PUBLIC velnor_flags ${dep_targets} ${ARG_LIBS})
endfunction()

# One GoogleTest executable per module, registered with ctest under the module's name.
function(velnor_add_test module)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(target test_${module})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE velnor_${module} velnor_test_support ${ARG_LIBS})
    add_test(NAME ${module} COMMAND ${target})
    set_tests_properties(${module} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 600)
endfunction()
