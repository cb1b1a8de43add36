# Holds the .def file against the table of exported functions (exports/function_table.h): the same
# names, ordinals and stdcall argument bytes, in the same order. Run at configure time and as a
# test; fails with the first difference. TABLE and DEF name the two files.
function(tarvik_check_def table def)
  # Read whole: the rows end with a backslash, which would join them as lines of a CMake list.
  file(READ ${table} text)
  string(REGEX MATCHALL "X\\([0-9]+, FP_[A-Z]+, [A-Za-z]+, [0-9]+\\)" rows "${text}")
  set(from_table "")
  foreach(row ${rows})
    string(REGEX REPLACE "X\\(([0-9]+), (FP_[A-Z]+), [A-Za-z]+, ([0-9]+)\\)" "\\2@\\3 @\\1" entry "${row}")
    list(APPEND from_table "${entry}")
  endforeach()
  file(STRINGS ${def} lines REGEX "^[ \t]*FP_")
  set(from_def "")
  foreach(line ${lines})
    string(STRIP "${line}" entry)
    list(APPEND from_def "${entry}")
  endforeach()
  if(NOT from_table)
    message(FATAL_ERROR "${table}: no rows of exported functions found")
  endif()
  if(NOT from_table STREQUAL from_def)
    list(JOIN from_table "\n  " want)
    list(JOIN from_def "\n  " have)
    message(FATAL_ERROR "${def} does not list the exported functions of ${table}:\n"
                        "the table asks for\n  ${want}\nthe .def has\n  ${have}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  tarvik_check_def(${TABLE} ${DEF})
endif()
