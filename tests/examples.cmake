# Runs kvtok and kvcheck on the samples and compares their whole output
# (standard output, standard error, exit status) with the files in
# examples/samples/expected. Set KVPARSER_UPDATE_EXPECTED=1 in the
# environment to rewrite those files after a deliberate change, then review
# the difference. Included by tests/extra.cmake; the programs exist only when
# the examples are built.
#
# Arguments pass through add_test as a list, so none of them holds a ';'
# (kvtok reads \x3B for it) and none is empty (--seps= is the empty value).

set(KVEXAMPLE_SAMPLES ${PROJECT_SOURCE_DIR}/examples/samples)
set(KVEXAMPLE_EXPECTED ${KVEXAMPLE_SAMPLES}/expected)

# kvexample_test(NAME PROGRAM [EXPECTED name] [STDIN sample] -- ARG...): the
# expected file is NAME.out unless EXPECTED names another test's, so that two
# runs that must print the same share one file.
function(kvexample_test name program)
    cmake_parse_arguments(RUN "" "EXPECTED;STDIN" "" ${ARGN})
    set(expected ${name})
    if(RUN_EXPECTED)
        set(expected ${RUN_EXPECTED})
    endif()
    add_test(NAME example.${name}
        COMMAND ${CMAKE_COMMAND}
            -DPROGRAM=$<TARGET_FILE:${program}>
            -DEXPECTED=${KVEXAMPLE_EXPECTED}/${expected}.out
            -DWORK_DIR=${KVEXAMPLE_SAMPLES}
            -DSTDIN=${RUN_STDIN}
            -P ${CMAKE_CURRENT_LIST_DIR}/run_example.cmake -- ${RUN_UNPARSED_ARGUMENTS})
    set_tests_properties(example.${name} PROPERTIES LABELS examples)
endfunction()

if(TARGET kvcheck)
    # Valid programs print nothing.
    kvexample_test(kvcheck-valid kvcheck hello.kv expressions.kv ledger.kv)
    # One sample for each kind of failure.
    foreach(sample mismatch keyword undeclared misspelled badnumber cutoff crlf deep)
        kvexample_test(kvcheck-${sample} kvcheck ${sample}.kv)
    endforeach()
    # Every file is checked; one that cannot be opened or read gives 2, the
    # worst status. On eight threads the output is the same, in file order.
    set(several hello.kv undeclared.kv missing.kv cutoff.kv . expressions.kv deep.kv keyword.kv
        ledger.kv mismatch.kv badnumber.kv)
    kvexample_test(kvcheck-several kvcheck ${several})
    kvexample_test(kvcheck-several-jobs kvcheck EXPECTED kvcheck-several -j 8 ${several})
    kvexample_test(kvcheck-several-json kvcheck --format=json ${several})
    # Standard input, alone and among files.
    kvexample_test(kvcheck-stdin kvcheck STDIN undeclared.kv hello.kv - cutoff.kv)
    kvexample_test(kvcheck-stdin-twice kvcheck - -)
    # UTF-8: columns count characters, a byte-order mark is no character,
    # the token shows as written; --bytes counts bytes.
    kvexample_test(kvcheck-utf8 kvcheck utf8.kv bom.kv)
    kvexample_test(kvcheck-utf8-json kvcheck --format json utf8.kv bom.kv)
    kvexample_test(kvcheck-bytes kvcheck --bytes utf8.kv bom.kv latin1.kv)
    # Text that is not UTF-8, a zero byte, and a Ctrl-Z that must not end the
    # text (the error after it is found).
    kvexample_test(kvcheck-not-text kvcheck latin1.kv zero.kv ctrlz.kv)
    kvexample_test(kvcheck-not-text-json kvcheck --format=json latin1.kv zero.kv)
    kvexample_test(kvcheck-bytes-zero kvcheck --bytes zero.kv ctrlz.kv)
    # A long failing token is cut in the message.
    kvexample_test(kvcheck-long-token kvcheck longtoken.kv)
    kvexample_test(kvcheck-version kvcheck --version)
    kvexample_test(kvcheck-bad-jobs kvcheck -j 0 hello.kv)
    kvexample_test(kvcheck-bad-format kvcheck --format=xml hello.kv)
    kvexample_test(kvcheck-too-deep-limit kvcheck --max-depth 100001 hello.kv)
    # The depth limit: lowered, a valid file fails; switched off, deep.kv passes.
    kvexample_test(kvcheck-max-depth kvcheck --max-depth 8 hello.kv)
    kvexample_test(kvcheck-no-depth-limit kvcheck --max-depth=0 deep.kv)
    # The source line and the caret left out.
    kvexample_test(kvcheck-no-excerpt kvcheck --no-excerpt mismatch.kv cutoff.kv undeclared.kv)
    kvexample_test(kvcheck-help kvcheck --help)
    kvexample_test(kvcheck-no-file kvcheck)
    kvexample_test(kvcheck-bad-option kvcheck --frobnicate hello.kv)
    kvexample_test(kvcheck-bad-depth kvcheck --max-depth -3 hello.kv)
    kvexample_test(kvcheck-bad-trace kvcheck --trace no/such/dir/trace.txt hello.kv)

    # The trace of a failing parse, compared line by line.
    set(trace ${CMAKE_CURRENT_BINARY_DIR}/kvcheck-trace.txt)
    add_test(NAME example.kvcheck-trace
        COMMAND ${CMAKE_COMMAND}
            -DPROGRAM=$<TARGET_FILE:kvcheck>
            -DEXPECTED=${KVEXAMPLE_EXPECTED}/kvcheck-trace.out
            -DWORK_DIR=${KVEXAMPLE_SAMPLES}
            -DTRACE=${trace}
            -DTRACE_EXPECTED=${KVEXAMPLE_EXPECTED}/kvcheck-trace.trace
            -P ${CMAKE_CURRENT_LIST_DIR}/run_example.cmake -- --trace ${trace} mismatch.kv)
    set_tests_properties(example.kvcheck-trace PROPERTIES LABELS examples)
endif()

if(TARGET kvtok)
    kvexample_test(kvtok-text kvtok --text "a 'b c' d")
    kvexample_test(kvtok-escape-in-string kvtok --text "a'it\\\\'s' x\\\\y")
    kvexample_test(kvtok-closer kvtok --closer | --text "x|a b|y |c\\\\|d|")
    kvexample_test(kvtok-sorted kvtok --tok-sep = --tok-sep == --tok-sep <= --text "a==b<=c=d")
    kvexample_test(kvtok-unsorted kvtok --no-sort --tok-sep = --tok-sep == --text "a==b")
    kvexample_test(kvtok-line-comment kvtok --seps=\\t\\r\\x20 --tok-sep // --tok-sep \\n --comment //
        --text "x // y z\\nw")
    kvexample_test(kvtok-block-comment kvtok --block-comment /* */ --text "a /* b\\nc */ d")
    kvexample_test(kvtok-no-records kvtok --no-lines --no-spans --tok-sep \\x3B --text "ab\\ncd\\x3B")
    kvexample_test(kvtok-no-seps kvtok --seps= --text "a b")
    kvexample_test(kvtok-unterminated kvtok --text "it's")
    # --raw takes the text of --text as it stands, so the tokenizer's own
    # escape reaches it; --raw may follow --text.
    kvexample_test(kvtok-raw-text kvtok --text "a'it\\'s' b" --raw)
    kvexample_test(kvtok-keep-escapes kvtok --raw --keep-escapes --closer | --text "'a\\'b' |c\\|d| 'e")
    kvexample_test(kvtok-raw-without-text kvtok --raw tokens.txt)
    kvexample_test(kvtok-json-unterminated kvtok --json --closer | --text "x |y")
    # A line comment ends at a line feed that is a separator character.
    kvexample_test(kvtok-hash-comment kvtok --comment "#" --text "a # b 'c\\nd")
    kvexample_test(kvtok-json kvtok --json --tok-sep , --text "caf\\u00E9,\"q\"\\t\\x01,😀")
    kvexample_test(kvtok-json-no-lines kvtok --json --no-lines --text "a b")
    kvexample_test(kvtok-json-empty kvtok --json --text " ")
    kvexample_test(kvtok-visible kvtok --seps=\\x20 --text "tab\\there\\r\\n\\\\ \"q\" \\x7F\\u0085\\uD800 é😀")
    kvexample_test(kvtok-file kvtok --seps=\\x20\\t\\r --tok-sep == --tok-sep // --tok-sep \\n --comment //
        --block-comment /* */ tokens.txt)
    kvexample_test(kvtok-file-crlf kvtok --seps=\\x20 crlf.kv)
    # Files are UTF-8 (positions count UTF-16 characters, a byte-order mark
    # is dropped); --bytes reads them as the library does, byte by byte.
    kvexample_test(kvtok-utf8 kvtok --tok-sep \\x3B bom.kv)
    kvexample_test(kvtok-utf8-json kvtok --json utf8.kv)
    kvexample_test(kvtok-bytes kvtok --bytes --tok-sep \\x3B bom.kv)
    kvexample_test(kvtok-bytes-zero kvtok --bytes zero.kv)
    kvexample_test(kvtok-not-text kvtok latin1.kv)
    kvexample_test(kvtok-zero kvtok zero.kv)
    kvexample_test(kvtok-stdin kvtok STDIN hello.kv --no-spans -)
    kvexample_test(kvtok-bytes-text kvtok --bytes --text x)
    kvexample_test(kvtok-version kvtok --version)
    kvexample_test(kvtok-empty-tok-sep kvtok --tok-sep= --tok-sep b --text "ab cbd")
    kvexample_test(kvtok-bad-size kvtok --max-size 12X --text x)
    kvexample_test(kvtok-help kvtok --help)
    kvexample_test(kvtok-missing-file kvtok no-such-file.txt)
    kvexample_test(kvtok-directory kvtok .)
    kvexample_test(kvtok-no-input kvtok --json)
    kvexample_test(kvtok-two-inputs kvtok --text a tokens.txt)
    kvexample_test(kvtok-bad-escape kvtok --text "a\\qb")
    kvexample_test(kvtok-cut-escape kvtok --text "a\\u12")
    kvexample_test(kvtok-zero-in-text kvtok --text "a\\0b")
    kvexample_test(kvtok-long-char kvtok --closer ab --text x)
    kvexample_test(kvtok-unknown-option kvtok --colour --text x)
    kvexample_test(kvtok-missing-value kvtok --text)
    kvexample_test(kvtok-block-comment-no-end kvtok --text x --block-comment /*)
endif()

# kvgrammar parse with the JSON grammar of examples/json on its samples, run
# there and compared with examples/json/expected (the same update switch).
set(KVEXAMPLE_JSON ${PROJECT_SOURCE_DIR}/examples/json)

# kvjson_test(NAME [EXPECTED name] ARG...), as kvexample_test.
function(kvjson_test name)
    cmake_parse_arguments(RUN "" "EXPECTED" "" ${ARGN})
    set(expected ${name})
    if(RUN_EXPECTED)
        set(expected ${RUN_EXPECTED})
    endif()
    add_test(NAME example.${name}
        COMMAND ${CMAKE_COMMAND}
            -DPROGRAM=$<TARGET_FILE:kvgrammar>
            -DEXPECTED=${KVEXAMPLE_JSON}/expected/${expected}.out
            -DWORK_DIR=${KVEXAMPLE_JSON}
            -DSTDIN=
            -P ${CMAKE_CURRENT_LIST_DIR}/run_example.cmake -- ${RUN_UNPARSED_ARGUMENTS})
    set_tests_properties(example.${name} PROPERTIES LABELS examples)
endfunction()

if(TARGET kvgrammar)
    # The grammar loads without findings of the checker.
    kvjson_test(json-check check json.kvg)
    # Valid JSON texts print nothing.
    kvjson_test(json-valid parse json.kvg config.json numbers.json strings.json scalar.json nested.json)
    # One sample for each kind of fault, each reported where it stands.
    foreach(sample trailing-comma missing-colon missing-comma double-colon number-key leading-zero
            bad-number capital-literal single-quotes unterminated unclosed cutoff two-values empty
            bad-escape raw-control)
        kvjson_test(json-${sample} parse json.kvg ${sample}.json)
    endforeach()
    # Every input is checked, in order, also on several threads and as JSON.
    set(mixed config.json trailing-comma.json numbers.json unclosed.json strings.json)
    kvjson_test(json-mixed parse json.kvg ${mixed})
    kvjson_test(json-mixed-jobs EXPECTED json-mixed parse -j 4 json.kvg ${mixed})
    kvjson_test(json-mixed-json parse --format=json json.kvg ${mixed})
endif()

# The installed tools run from any prefix, also after it is moved.
if(TARGET kvcheck AND TARGET kvtok)
    add_test(NAME InstallTools
        COMMAND ${CMAKE_COMMAND}
            -DKVPARSER_BINARY_DIR=${PROJECT_BINARY_DIR}
            -DSAMPLES=${KVEXAMPLE_SAMPLES}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_tools
            -P ${CMAKE_CURRENT_LIST_DIR}/install_tools.cmake)
    set_tests_properties(InstallTools PROPERTIES LABELS install TIMEOUT 600)
endif()

# Both tools on hostile input (directories, FIFOs, endless devices,
# unreadable and binary files, a trace that cannot be written, too little
# memory, a large input): a GoogleTest program that runs them.
if(TARGET kvcheck AND TARGET kvtok AND TARGET kvgrammar)
    add_executable(tools_test ${CMAKE_CURRENT_LIST_DIR}/tools/tools_test.cpp)
    # The tools' own text functions are tested against the library's too.
    target_link_libraries(tools_test PRIVATE kvexample_text GTest::gtest GTest::gtest_main pthread)
    target_compile_options(tools_test PRIVATE -Wall -Wextra)
    target_include_directories(tools_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
    target_compile_definitions(tools_test PRIVATE
        KVCHECK_PATH="$<TARGET_FILE:kvcheck>"
        KVTOK_PATH="$<TARGET_FILE:kvtok>"
        KVGRAMMAR_PATH="$<TARGET_FILE:kvgrammar>"
        KVEXAMPLE_SAMPLES="${KVEXAMPLE_SAMPLES}"
        KVPARSER_SANITIZE="${KVPARSER_SANITIZE}")
    add_dependencies(tools_test kvcheck kvtok kvgrammar)
    gtest_discover_tests(tools_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS examples TIMEOUT 300)
endif()

# The grammar guide's examples (docs/grammar.md): every
# tests/guide_examples/*.cpp is a program of its own, built into
# guide_examples/ of the build tree. guide_test checks that the guide shows
# each file verbatim and that each program prints what the guide says.
file(GLOB KVGUIDE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/guide_examples/*.cpp)
foreach(source ${KVGUIDE_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    add_executable(guide_${name} ${source})
    target_link_libraries(guide_${name} PRIVATE KvParser::KvParser)
    target_compile_options(guide_${name} PRIVATE -Wall -Wextra)
    set_target_properties(guide_${name} PROPERTIES
        OUTPUT_NAME ${name}
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/guide_examples)
    if(TARGET guide_test)
        add_dependencies(guide_test guide_${name})
    endif()
endforeach()

# The quality of recovery, measured: a corpus of statement programs and one
# of JSON texts with seeded mistakes (tests/recovery), written with a fixed
# seed, checked by kvcheck and kvgrammar parse with every error reported;
# the test prints the figures and fails below its targets.
if(TARGET kvcheck AND TARGET kvgrammar)
    add_executable(recovery_quality
        ${CMAKE_CURRENT_LIST_DIR}/recovery/recovery_quality.cpp
        ${CMAKE_CURRENT_LIST_DIR}/recovery/StatementCorpus.cpp
        ${CMAKE_CURRENT_LIST_DIR}/recovery/JsonCorpus.cpp
        ${CMAKE_CURRENT_LIST_DIR}/recovery/CorpusScore.cpp)
    target_compile_options(recovery_quality PRIVATE -Wall -Wextra)
    add_dependencies(recovery_quality kvcheck kvgrammar)
    # A mistake that a skip passes over is not found: in JSON a member or an
    # element holds many lines, and a ',' or a ':' left out or a token too
    # many before a nested value passes over the mistakes nested in that
    # value (every mistake of the JSON corpus not found is such a one). The
    # JSON corpus holds its found share at 93 %; the further errors keep the
    # target of both.
    set(found_target_statements 95)
    set(found_target_json 93)
    foreach(corpus statements json)
        add_test(NAME RecoveryQuality.${corpus}
            COMMAND recovery_quality --corpus ${corpus}
                --kvcheck $<TARGET_FILE:kvcheck>
                --kvgrammar $<TARGET_FILE:kvgrammar>
                --json-grammar ${CMAKE_CURRENT_LIST_DIR}/recovery/json.kvg
                --dir ${CMAKE_CURRENT_BINARY_DIR}/recovery_corpus
                --found-target ${found_target_${corpus}})
        set_tests_properties(RecoveryQuality.${corpus} PROPERTIES LABELS examples TIMEOUT 300)
    endforeach()
endif()
