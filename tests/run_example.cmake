# Runs one example program and compares its whole result with an expected
# file: standard output, then "--- stderr" and standard error when there is
# any, then "--- exit N".
#
#   cmake -DPROGRAM=... -DEXPECTED=... -DWORK_DIR=... [-DTRACE=... -DTRACE_EXPECTED=...]
#         [-DSTDIN=FILE] -P run_example.cmake -- ARG...
#
# With STDIN, the program reads that file (relative to WORK_DIR) on its
# standard input; otherwise its standard input is empty.
# The arguments after "--" are the program's ("--" keeps cmake from reading
# them, --help among them). With TRACE, the file
# that the program writes there is compared with TRACE_EXPECTED as well.
# With KVPARSER_UPDATE_EXPECTED=1 in the environment the expected files are
# written instead of compared.

set(args)
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
    if(after_separator)
        list(APPEND args "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
        set(after_separator TRUE)
    endif()
endforeach()

if(TRACE)
    file(REMOVE "${TRACE}")
endif()
if(STDIN)
    set(input "${WORK_DIR}/${STDIN}")
else()
    set(input /dev/null)
endif()
execute_process(COMMAND "${PROGRAM}" ${args}
    WORKING_DIRECTORY "${WORK_DIR}"
    INPUT_FILE "${input}"
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE rc)

set(actual "${out}")
if(NOT err STREQUAL "")
    string(APPEND actual "--- stderr\n${err}")
endif()
string(APPEND actual "--- exit ${rc}\n")

function(compare_with expected_file actual_text what)
    if("$ENV{KVPARSER_UPDATE_EXPECTED}" STREQUAL "1")
        file(WRITE "${expected_file}" "${actual_text}")
        return()
    endif()
    if(NOT EXISTS "${expected_file}")
        message(FATAL_ERROR "${what}: no expected file ${expected_file}; it would read:\n${actual_text}")
    endif()
    file(READ "${expected_file}" expected_text)
    if(NOT expected_text STREQUAL actual_text)
        message(FATAL_ERROR "${what} differs from ${expected_file}\n"
            "--- expected ---\n${expected_text}--- actual ---\n${actual_text}")
    endif()
endfunction()

compare_with("${EXPECTED}" "${actual}" "The output")

# The trace is compared byte for byte: file(READ) as text would drop the CR
# of its CR LF line ends.
if(TRACE)
    if(NOT EXISTS "${TRACE}")
        message(FATAL_ERROR "The program wrote no trace file ${TRACE}")
    endif()
    if("$ENV{KVPARSER_UPDATE_EXPECTED}" STREQUAL "1")
        execute_process(COMMAND ${CMAKE_COMMAND} -E copy "${TRACE}" "${TRACE_EXPECTED}")
        return()
    endif()
    file(READ "${TRACE}" trace_hex HEX)
    file(READ "${TRACE_EXPECTED}" expected_hex HEX)
    if(NOT trace_hex STREQUAL expected_hex)
        file(READ "${TRACE}" trace_text)
        message(FATAL_ERROR "The trace ${TRACE} differs from ${TRACE_EXPECTED}; it reads:\n${trace_text}")
    endif()
endif()
