# Runs "qvstation --check" on every object of the sample study and fails
# unless each one is reported read and decoded (or, for reports and
# presentation states, read without pixel data).
file(GLOB_RECURSE objects LIST_DIRECTORIES false "${SAMPLES}/DICOM/*")
list(LENGTH objects count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sample objects under ${SAMPLES}/DICOM")
endif()
list(SORT objects)
execute_process(COMMAND ${QVSTATION} --check ${objects}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REGEX MATCHALL "[^\n]*(: decoded|, no pixel data )[^\n]*\n" good "${output}")
list(LENGTH good reported)
if(NOT result EQUAL 0 OR NOT reported EQUAL count)
  message(FATAL_ERROR "qvstation --check answered ${result}, ${reported} of ${count} objects good:\n${output}${errors}")
endif()
message(STATUS "${count} sample objects read and decoded")
