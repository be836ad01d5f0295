# Installs a build tree into a fresh prefix, moves the prefix elsewhere, and
# runs both installed tools from there as a user would: with no
# LD_LIBRARY_PATH, so that they find the library through their own run path.
#
# cmake -DKVPARSER_BINARY_DIR=<build tree> -DSAMPLES=<examples/samples>
#       -DWORK_DIR=<scratch dir> -P install_tools.cmake

foreach(var KVPARSER_BINARY_DIR SAMPLES WORK_DIR)
    if(NOT ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

function(run_step what expected_status)
    cmake_parse_arguments(STEP "" "OUT" "COMMAND" ${ARGN})
    execute_process(COMMAND ${STEP_COMMAND}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL expected_status)
        string(REPLACE ";" " " shown "${STEP_COMMAND}")
        message(FATAL_ERROR "${what}: exit ${result}, expected ${expected_status}:\n${shown}\n${output}")
    endif()
    message(STATUS "${what}: ok")
    if(STEP_OUT)
        set(${STEP_OUT} "${output}" PARENT_SCOPE)
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(first ${WORK_DIR}/first)
set(moved ${WORK_DIR}/elsewhere/moved)
run_step("install" 0 COMMAND ${CMAKE_COMMAND} --install ${KVPARSER_BINARY_DIR} --prefix ${first})
file(MAKE_DIRECTORY ${WORK_DIR}/elsewhere)
file(RENAME ${first} ${moved})

foreach(tool kvtok kvcheck)
    if(NOT EXISTS ${moved}/bin/${tool})
        message(FATAL_ERROR "${tool} is not installed in bin/")
    endif()
endforeach()

unset(ENV{LD_LIBRARY_PATH})
run_step("kvcheck --version" 0 COMMAND ${moved}/bin/kvcheck --version OUT version)
if(NOT version MATCHES "^kvcheck \\(KvParser 6\\.2\\.0\\.0\\)")
    message(FATAL_ERROR "unexpected version: ${version}")
endif()
run_step("kvcheck on a valid sample" 0 COMMAND ${moved}/bin/kvcheck ${SAMPLES}/hello.kv)
run_step("kvcheck on a failing sample" 1 COMMAND ${moved}/bin/kvcheck ${SAMPLES}/undeclared.kv
    OUT diagnostic)
if(NOT diagnostic MATCHES "undeclared.kv:4:1: error: 'y' is not declared")
    message(FATAL_ERROR "unexpected diagnostic: ${diagnostic}")
endif()
run_step("kvtok" 0 COMMAND ${moved}/bin/kvtok --text "a b" OUT tokens)
if(NOT tokens MATCHES "0\t0\t0\t1\t\"a\"")
    message(FATAL_ERROR "unexpected tokens: ${tokens}")
endif()

# The library that the tools load is the moved one.
find_program(LDD ldd)
if(LDD)
    run_step("ldd kvcheck" 0 COMMAND ${LDD} ${moved}/bin/kvcheck OUT libraries)
    string(REGEX MATCH "libKvParser\\.so\\.6 => [^ ]+" found "${libraries}")
    string(FIND "${found}" "${moved}/" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "kvcheck does not load the library of the moved prefix: ${found}")
    endif()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
