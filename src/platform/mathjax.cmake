# MathJax, bundled at build time by esbuild from the npm packages that scripts/setup
# installs, and embedded as a resource with its licence. Node.js is needed to build only;
# the bundle is never committed.
set(VELNOR_MATHJAX_DIR ${PROJECT_SOURCE_DIR}/third_party/mathjax)
if(CMAKE_HOST_WIN32)
    set(VELNOR_ESBUILD ${VELNOR_MATHJAX_DIR}/node_modules/.bin/esbuild.cmd)
else()
    set(VELNOR_ESBUILD ${VELNOR_MATHJAX_DIR}/node_modules/.bin/esbuild)
endif()
if(NOT EXISTS ${VELNOR_ESBUILD} OR NOT EXISTS ${VELNOR_MATHJAX_DIR}/node_modules/mathjax-full/package.json)
    message(FATAL_ERROR
        "MathJax's npm packages are missing from ${VELNOR_MATHJAX_DIR}/node_modules: run scripts/setup")
endif()

set(VELNOR_MATHJAX_OUT ${CMAKE_CURRENT_BINARY_DIR}/mathjax)
set(VELNOR_MATHJAX_BUNDLE ${VELNOR_MATHJAX_OUT}/typeset.js)
add_custom_command(
    OUTPUT ${VELNOR_MATHJAX_BUNDLE}
    COMMAND ${VELNOR_ESBUILD} ${VELNOR_MATHJAX_DIR}/typeset_entry.js
        --bundle --format=iife --minify --target=es2017 --legal-comments=none --log-level=warning
        --outfile=${VELNOR_MATHJAX_BUNDLE}
    DEPENDS ${VELNOR_MATHJAX_DIR}/typeset_entry.js ${VELNOR_MATHJAX_DIR}/package-lock.json
    WORKING_DIRECTORY ${VELNOR_MATHJAX_DIR}
    COMMENT "Bundling MathJax"
    VERBATIM)
configure_file(${VELNOR_MATHJAX_DIR}/node_modules/mathjax-full/LICENSE ${VELNOR_MATHJAX_OUT}/LICENSE.txt COPYONLY)
configure_file(${VELNOR_MATHJAX_DIR}/NOTICE.txt ${VELNOR_MATHJAX_OUT}/NOTICE.txt COPYONLY)

qt_add_resources(velnor_platform "mathjax"
    PREFIX "/velnor/mathjax"
    BASE ${VELNOR_MATHJAX_OUT}
    FILES
        ${VELNOR_MATHJAX_BUNDLE}
        ${VELNOR_MATHJAX_OUT}/LICENSE.txt
        ${VELNOR_MATHJAX_OUT}/NOTICE.txt)
