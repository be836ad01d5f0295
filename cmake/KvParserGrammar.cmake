# kvparser_add_grammar(<target> <file.kvg> [PREFIX <name>])
#
# Generates the C++ tables of a grammar text at build time (kvgrammar cpp)
# and compiles them into <target>: the header <name>.h declares <name>_Top,
# <name>_Keywords, <name>_Separators, <name>_Configure, <name>_Apply,
# <name>_Describe and a table <name>_<Rule> for every rule. PREFIX defaults
# to the file's name without its extension. The tables are regenerated when
# the grammar file or kvgrammar changes.
function(kvparser_add_grammar target file)
    cmake_parse_arguments(ARG "" "PREFIX" "" ${ARGN})
    get_filename_component(grammar "${file}" ABSOLUTE)
    if(NOT ARG_PREFIX)
        get_filename_component(ARG_PREFIX "${file}" NAME_WE)
    endif()
    if(NOT ARG_PREFIX MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "kvparser_add_grammar: the prefix '${ARG_PREFIX}' is not a C++ identifier")
    endif()
    if(TARGET kvgrammar)
        set(tool $<TARGET_FILE:kvgrammar>)
        set(tool_target kvgrammar)
    elseif(KVPARSER_KVGRAMMAR)
        set(tool ${KVPARSER_KVGRAMMAR})
        set(tool_target ${KVPARSER_KVGRAMMAR})
    else()
        message(FATAL_ERROR "kvparser_add_grammar: kvgrammar was not found")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${target})
    set(source ${dir}/${ARG_PREFIX}.cpp)
    set(header ${dir}/${ARG_PREFIX}.h)
    add_custom_command(OUTPUT ${source} ${header}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${tool} cpp ${grammar} --prefix ${ARG_PREFIX} -o ${source} --header ${header}
        DEPENDS ${grammar} ${tool_target}
        COMMENT "Generating the tables of ${file}"
        VERBATIM)
    target_sources(${target} PRIVATE ${source} ${header})
    target_include_directories(${target} PRIVATE ${dir})
endfunction()
