# ctest docs.commands_md: run cmddoc, then compare with the committed docs/commands.md.
get_filename_component(outdir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${outdir})
execute_process(COMMAND ${CMDDOC} ${INPUTS} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmddoc failed (exit ${rc}); see its messages above")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "docs/commands.md is not what the command table and docs/commands.src.md "
    "make now. Rebuild (ninja commands-md) and copy ${OUT} over docs/commands.md:\n"
    "  cp ${OUT} ${COMMITTED}")
endif()
