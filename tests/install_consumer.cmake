# Installs a build tree into a fresh prefix and checks it as a user would:
# the library file and its links, then a consumer program built once through
# find_package(KvParser) and once through pkg-config, each of which must run.
#
# cmake -DKVPARSER_BINARY_DIR=<build tree> -DCONSUMER_SOURCE_DIR=<dir>
#       -DWORK_DIR=<scratch dir> -DCXX_COMPILER=<c++> -DGENERATOR=<generator>
#       [-DSANITIZE=<sanitizers>] -P install_consumer.cmake

foreach(var KVPARSER_BINARY_DIR CONSUMER_SOURCE_DIR WORK_DIR CXX_COMPILER GENERATOR)
    if(NOT ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

# Runs a command; stops the test with its output when it fails. The output
# is left in the variable named by OUT.
function(run_step what)
    cmake_parse_arguments(STEP "" "OUT" "COMMAND" ${ARGN})
    execute_process(COMMAND ${STEP_COMMAND}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " shown "${STEP_COMMAND}")
        message(FATAL_ERROR "${what} failed (${result}):\n${shown}\n${output}")
    endif()
    message(STATUS "${what}: ok")
    if(STEP_OUT)
        set(${STEP_OUT} "${output}" PARENT_SCOPE)
    endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(sanitize_flags "")
if(SANITIZE)
    set(sanitize_flags -fsanitize=${SANITIZE})
endif()

run_step("install" COMMAND ${CMAKE_COMMAND} --install ${KVPARSER_BINARY_DIR} --prefix ${prefix})

# The library file with the full version, and the two links to it.
file(GLOB_RECURSE real_files LIST_DIRECTORIES false ${prefix}/libKvParser.so.6.2.0)
list(LENGTH real_files count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one libKvParser.so.6.2.0 under ${prefix}, found: ${real_files}")
endif()
get_filename_component(libdir ${real_files} DIRECTORY)
file(REAL_PATH ${libdir} libdir)
set(real_file ${libdir}/libKvParser.so.6.2.0)
if(IS_SYMLINK ${real_file})
    message(FATAL_ERROR "${real_file} is a link, expected the library file itself")
endif()
foreach(link libKvParser.so.6 libKvParser.so)
    if(NOT IS_SYMLINK ${libdir}/${link})
        message(FATAL_ERROR "${libdir}/${link} is missing or not a link")
    endif()
    file(REAL_PATH ${libdir}/${link} target)
    if(NOT target STREQUAL real_file)
        message(FATAL_ERROR "${libdir}/${link} leads to ${target}, not to ${real_file}")
    endif()
endforeach()
if(NOT EXISTS ${prefix}/include/KvParser/KvParser.h OR NOT EXISTS ${prefix}/include/KvParser/compat/KvParser.h)
    message(FATAL_ERROR "the headers are not installed under ${prefix}/include/KvParser")
endif()
message(STATUS "installed files: ok")

# Consumer through find_package, with the same compiler, found only in the
# fresh prefix.
set(consumer_build ${WORK_DIR}/consumer-cmake)
run_step("configure the consumer" COMMAND ${CMAKE_COMMAND}
    -S ${CONSUMER_SOURCE_DIR} -B ${consumer_build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${sanitize_flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags}"
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${consumer_build}/CMakeCache.txt package_dir REGEX "^KvParser_DIR:")
string(FIND "${package_dir}" "${prefix}/" at)
if(NOT at GREATER -1)
    message(FATAL_ERROR "the consumer found a package outside ${prefix}: ${package_dir}")
endif()
run_step("build the consumer" COMMAND ${CMAKE_COMMAND} --build ${consumer_build})
run_step("run the consumer" COMMAND ${consumer_build}/consumer OUT output)
if(NOT output MATCHES "consumer ok")
    message(FATAL_ERROR "unexpected consumer output: ${output}")
endif()
run_step("run the hosted consumer" COMMAND ${consumer_build}/hosted OUT output)
if(NOT output MATCHES "hosted ok")
    message(FATAL_ERROR "unexpected hosted consumer output: ${output}")
endif()

# Consumer through pkg-config, with the prefix's pkgconfig directory only.
find_program(PKG_CONFIG_EXECUTABLE NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG_EXECUTABLE)
    message(FATAL_ERROR "pkg-config is not installed")
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
run_step("pkg-config" COMMAND ${PKG_CONFIG_EXECUTABLE} --cflags --libs KvParser OUT pc_flags)
string(STRIP "${pc_flags}" pc_flags)
message(STATUS "pkg-config --cflags --libs KvParser: ${pc_flags}")
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
set(found_header FALSE)
set(found_libdir FALSE)
foreach(flag ${pc_flags})
    # ${CMAKE_MATCH_1} is expanded before if() runs, so match first.
    if(flag MATCHES "^-I(.+)$")
        if(EXISTS ${CMAKE_MATCH_1}/KvParser/KvParser.h)
            set(found_header TRUE)
        endif()
    elseif(flag MATCHES "^-L(.+)$")
        file(REAL_PATH ${CMAKE_MATCH_1} dir)
        if(dir STREQUAL libdir)
            set(found_libdir TRUE)
        endif()
    endif()
endforeach()
if(NOT found_header OR NOT found_libdir)
    message(FATAL_ERROR "pkg-config does not lead to the headers and the library in ${prefix}")
endif()
set(pc_consumer ${WORK_DIR}/consumer-pkg-config)
run_step("build the consumer with pkg-config" COMMAND ${CXX_COMPILER} ${sanitize_flags}
    ${CONSUMER_SOURCE_DIR}/main.cpp -o ${pc_consumer} ${pc_flags})
set(ENV{LD_LIBRARY_PATH} ${libdir})
run_step("run the pkg-config consumer" COMMAND ${pc_consumer} OUT output)
if(NOT output MATCHES "consumer ok")
    message(FATAL_ERROR "unexpected consumer output: ${output}")
endif()
set(pc_hosted ${WORK_DIR}/hosted-pkg-config)
run_step("build the hosted consumer with pkg-config" COMMAND ${CXX_COMPILER} ${sanitize_flags}
    ${CONSUMER_SOURCE_DIR}/hosted.cpp -o ${pc_hosted} ${pc_flags})
run_step("run the hosted pkg-config consumer" COMMAND ${pc_hosted} OUT output)
if(NOT output MATCHES "hosted ok")
    message(FATAL_ERROR "unexpected hosted consumer output: ${output}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
