# The extra voxa-sim options of scenario NAME in folder DIR (NAME.args, one
# line), as a list in `out`; empty without the file.
function(scenario_args dir name out)
  set(args "")
  if(EXISTS ${dir}/${name}.args)
    file(READ ${dir}/${name}.args args)
    string(STRIP "${args}" args)
    separate_arguments(args UNIX_COMMAND "${args}")
  endif()
  set(${out} "${args}" PARENT_SCOPE)
endfunction()
