# Runs one fuzzer for a bounded time: cmake -DFUZZER=... -DCORPUS=... -DWORK=...
# -DSECONDS=... -P RunFuzzer.cmake. The fuzzer works on a copy of the
# committed corpus (new inputs land there, not in the repository) and reads
# the committed corpus as seeds. A failure leaves its input in WORK/artifacts.
foreach(var FUZZER CORPUS WORK SECONDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "RunFuzzer.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(COPY ${CORPUS}/ DESTINATION ${WORK}/corpus)
execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=30 -print_final_stats=1
            -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${CORPUS}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(GLOB found ${WORK}/artifacts/*)
    message(FATAL_ERROR "${FUZZER} failed (${result}); the input: ${found}\n"
        "Minimise it (-minimize_crash=1), fix the fault and add the input to ${CORPUS}.")
endif()
