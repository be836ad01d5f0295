# Tests beyond the GoogleTest programs. Included by tests/CMakeLists.txt.

# The module test loads the library itself with dlopen; linked as needed, the
# program does not load it at start-up, so the test sees a real load.
if(TARGET module_test)
    target_link_options(module_test PRIVATE LINKER:--as-needed)
endif()

# Installs the build tree into a fresh prefix, then builds and runs a small
# consumer against it, once through find_package and once through pkg-config.
add_test(NAME InstallConsumer
    COMMAND ${CMAKE_COMMAND}
        -DKVPARSER_BINARY_DIR=${PROJECT_BINARY_DIR}
        -DCONSUMER_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
        -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_consumer
        -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
        -DGENERATOR=${CMAKE_GENERATOR}
        -DSANITIZE=${KVPARSER_SANITIZE}
        -P ${CMAKE_CURRENT_SOURCE_DIR}/install_consumer.cmake)
set_tests_properties(InstallConsumer PROPERTIES LABELS install TIMEOUT 600)

# The example programs on their samples, and the grammar guide's examples.
include(${CMAKE_CURRENT_SOURCE_DIR}/examples.cmake)

# The grammar checker's test also checks the grammar of the kvcheck example.
# (kvcheck's grammar is compiled from its text by kvgrammar, a tool.)
if(TARGET grammarcheck_test AND TARGET kvgrammar)
    target_sources(grammarcheck_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/StatementGrammar.cpp)
    kvparser_add_grammar(grammarcheck_test ${PROJECT_SOURCE_DIR}/tools/statement.kvg PREFIX statement)
    target_compile_definitions(grammarcheck_test PRIVATE KVPARSER_HAVE_KVCHECK_GRAMMAR=1)
    target_include_directories(grammarcheck_test PRIVATE ${PROJECT_SOURCE_DIR}/tools)
endif()

# A grammar text compiled into C++ tables by kvparser_add_grammar, against
# the loader's tables of the same text.
if(TARGET kvgrammar)
    add_executable(generated_grammar_test ${CMAKE_CURRENT_SOURCE_DIR}/grammar/generated_grammar_check.cpp)
    kvparser_add_grammar(generated_grammar_test ${CMAKE_CURRENT_SOURCE_DIR}/grammar/statement.kvg PREFIX stmt)
    target_link_libraries(generated_grammar_test PRIVATE KvParser::KvParser GTest::gtest GTest::gtest_main)
    target_compile_definitions(generated_grammar_test PRIVATE KVPARSER_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_compile_options(generated_grammar_test PRIVATE -Wall -Wextra)
    gtest_discover_tests(generated_grammar_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endif()
