# Regenerates a generated file that is committed (a machine profile's table,
# a test machine) and fails when it differs from the committed one:
#   cmake -DPYTHON=... -DGENERATOR=script.py [-DARGS=name] -DCOMMITTED=file
#         -DOUTPUT=file -P CompareGenerated.cmake
# runs "PYTHON GENERATOR [ARGS] OUTPUT".
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${ARGS} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${OUTPUT} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what ${GENERATOR} ${ARGS} writes; run it and commit the result")
endif()
