# One static library per folder of src/. A module may link only modules that come
# before it in VELNOR_MODULE_ORDER; the check below turns a backward link into a
# configure error instead of a slow tangle.
include(${CMAKE_CURRENT_LIST_DIR}/velnor_module_order.cmake)

option(VELNOR_INCLUDE_FORWARDERS
    "Fill the module include roots with forwarding headers instead of links to src/<module>" OFF)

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
if(VELNOR_SANITIZE_THREAD)
    if(VELNOR_SANITIZE)
        message(FATAL_ERROR "VELNOR_SANITIZE_THREAD and VELNOR_SANITIZE cannot be combined")
    endif()
    target_compile_options(velnor_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(velnor_flags INTERFACE -fsanitize=thread)
endif()

# Includes are written "<module>/x.h", so a module's include path cannot be its own folder.
# Each module gets an include root, include_roots/<module>, holding one entry named after it
# that stands for src/<module>; the roots of the modules it links come along with the link.
# A module therefore finds only headers of modules it declares, and an include of any other
# module does not compile. Only DEPENDS (the modules its headers name) pass on to the modules
# that link it; PRIVATE_DEPENDS (named by its sources alone) stay its own.
#
# The entry is a link to the folder, so edited and new headers show through without running
# cmake. Where links cannot be made (Windows without developer mode) it becomes a folder of
# one-line headers that include the real ones by path: unlike copies, they never go stale,
# and the glob re-runs cmake when a header is added or removed.
function(velnor_module_include_root name out_root)
    set(root ${PROJECT_BINARY_DIR}/include_roots/${name})
    set(folder ${PROJECT_SOURCE_DIR}/src/${name})
    set(entry ${root}/${name})
    file(MAKE_DIRECTORY ${root})

    set(linked FALSE)
    if(NOT VELNOR_INCLUDE_FORWARDERS)
        if(IS_SYMLINK ${entry})
            file(READ_SYMLINK ${entry} current)
            if(current STREQUAL folder)
                set(linked TRUE)
            else()
                file(REMOVE ${entry})
            endif()
        elseif(IS_DIRECTORY ${entry})
            # Forwarders left by an earlier configure.
            file(REMOVE_RECURSE ${entry})
        endif()
        if(NOT linked)
            file(CREATE_LINK ${folder} ${entry} RESULT result SYMBOLIC)
            if(result STREQUAL "0")
                set(linked TRUE)
            else()
                get_property(told GLOBAL PROPERTY VELNOR_TOLD_FORWARDERS)
                if(NOT told)
                    message(STATUS "Module include roots use forwarding headers: ${result}")
                    set_property(GLOBAL PROPERTY VELNOR_TOLD_FORWARDERS TRUE)
                endif()
            endif()
        endif()
    endif()

    if(NOT linked)
        if(IS_SYMLINK ${entry})
            file(REMOVE ${entry})
        endif()
        file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.h)
        file(GLOB_RECURSE forwarders RELATIVE ${entry} ${entry}/*.h)
        foreach(forwarder IN LISTS forwarders)
            if(NOT forwarder IN_LIST headers)
                file(REMOVE ${entry}/${forwarder})
            endif()
        endforeach()
        # file(CONFIGURE) leaves an unchanged forwarder untouched, so a configure does not
        # make everything that includes it rebuild.
        foreach(header IN LISTS headers)
            file(CONFIGURE OUTPUT ${entry}/${header}
                CONTENT "#include \"${folder}/${header}\"\n" @ONLY)
        endforeach()
    endif()
    set(${out_root} ${root} PARENT_SCOPE)
endfunction()

# velnor_add_module(<name> SOURCES <file>... [DEPENDS <module>...] [PRIVATE_DEPENDS <module>...]
#                   [LIBS <library>...])
function(velnor_add_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS;LIBS" ${ARGN})
    list(FIND VELNOR_MODULE_ORDER ${name} own_index)
    if(own_index EQUAL -1)
        message(FATAL_ERROR "velnor_add_module: '${name}' is not in VELNOR_MODULE_ORDER")
    endif()
    foreach(kind IN ITEMS DEPENDS PRIVATE_DEPENDS)
        set(${kind}_targets)
        foreach(dep IN LISTS ARG_${kind})
            list(FIND VELNOR_MODULE_ORDER ${dep} dep_index)
            if(dep_index EQUAL -1 OR NOT dep_index LESS own_index)
                message(FATAL_ERROR "velnor_add_module: '${name}' may not depend on '${dep}'")
            endif()
            list(APPEND ${kind}_targets velnor_${dep})
        endforeach()
    endforeach()
    foreach(dep IN LISTS ARG_PRIVATE_DEPENDS)
        if(dep IN_LIST ARG_DEPENDS)
            message(FATAL_ERROR
                "velnor_add_module: '${name}' names '${dep}' in both DEPENDS and PRIVATE_DEPENDS")
        endif()
    endforeach()
    add_library(velnor_${name} STATIC ${ARG_SOURCES})
    velnor_module_include_root(${name} include_root)
    target_include_directories(velnor_${name} PUBLIC ${include_root})
    target_link_libraries(velnor_${name}
        PUBLIC velnor_flags ${DEPENDS_targets} ${ARG_LIBS}
        PRIVATE ${PRIVATE_DEPENDS_targets})
    set_target_properties(velnor_${name} PROPERTIES
        VELNOR_PRIVATE_DEPENDS "${PRIVATE_DEPENDS_targets}")
    # At the end of the module's CMakeLists, so sources added there with target_sources count.
    cmake_language(EVAL CODE
        "cmake_language(DEFER CALL velnor_check_module_sources [[${name}]])")
endfunction()

# Fails the configure on a source file directly in src/<name>/ that the module's target does
# not list, so the lists say what each module holds; an unlisted .cpp would not even be built.
# Asset folders below it (i18n/, fonts/) are not looked at. The glob re-runs cmake when a file
# is added or removed there.
function(velnor_check_module_sources name)
    set(folder ${PROJECT_SOURCE_DIR}/src/${name})
    file(GLOB present CONFIGURE_DEPENDS RELATIVE ${folder}
        ${folder}/*.cpp ${folder}/*.h ${folder}/*.inc)
    get_target_property(sources velnor_${name} SOURCES)
    get_target_property(source_dir velnor_${name} SOURCE_DIR)
    set(listed)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "^\\$<")
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
            file(RELATIVE_PATH source ${folder} ${source})
            list(APPEND listed ${source})
        endif()
    endforeach()
    set(unlisted)
    foreach(file IN LISTS present)
        if(NOT file IN_LIST listed)
            list(APPEND unlisted ${file})
        endif()
    endforeach()
    if(unlisted)
        list(SORT unlisted)
        list(JOIN unlisted " " unlisted)
        message(FATAL_ERROR "velnor_add_module: src/${name}/ holds files that its SOURCES do "
            "not list: ${unlisted}")
    endif()
endfunction()

# The folder every test executable is built into and runs from, whichever tests/<module>/
# declares it.
set(VELNOR_TEST_BINARY_DIR ${PROJECT_BINARY_DIR}/tests)

# One GoogleTest executable per module, registered with ctest under the module's name.
function(velnor_add_test module)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(target test_${module})
    add_executable(${target} ${ARG_SOURCES})
    # A module's tests see the modules its sources see.
    get_target_property(module_private velnor_${module} VELNOR_PRIVATE_DEPENDS)
    if(NOT module_private)
        set(module_private)
    endif()
    target_link_libraries(${target} PRIVATE velnor_${module} ${module_private} velnor_test_support
        ${ARG_LIBS})
    # QT_TESTCASE_BUILDDIR, which Qt6::Test defines, names that folder too.
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${VELNOR_TEST_BINARY_DIR}
        QT_TESTCASE_BUILDDIR ${VELNOR_TEST_BINARY_DIR})
    add_test(NAME ${module} COMMAND ${target} WORKING_DIRECTORY ${VELNOR_TEST_BINARY_DIR})
    set_tests_properties(${module} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 600)
endfunction()
