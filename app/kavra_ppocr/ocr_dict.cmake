# Turns the label file (one UTF-8 label per line) into C++ string literals, one per line:
#   cmake -DINPUT=ppocr_keys_v1.txt -DOUTPUT=ocr_dict_rows.inc -P ocr_dict.cmake
# Every byte is written as a \xNN escape, so quotes, backslashes and semicolons in the labels
# need no special care, neither here nor in the compiler.
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "ocr_dict.cmake: INPUT and OUTPUT are required")
endif()
set(expected_rows 6623)

file(READ "${INPUT}" hex HEX)
string(TOLOWER "${hex}" hex)
# A final line break ends the last row rather than starting an empty one.
string(REGEX REPLACE "0a$" "" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
# Backslashes stand only before each byte, so these matches are byte-aligned.
string(REPLACE "\\x0d\\x0a" "\\x0a" escaped "${escaped}")
string(LENGTH "${escaped}" full_length)
string(REPLACE "\\x0a" "" no_breaks "${escaped}")
string(LENGTH "${no_breaks}" short_length)
math(EXPR rows "(${full_length} - ${short_length}) / 4 + 1")
if(NOT rows EQUAL expected_rows)
  message(FATAL_ERROR "ocr_dict.cmake: ${INPUT} holds ${rows} rows, expected ${expected_rows}")
endif()
if(escaped MATCHES "(^|\\\\x0a)(\\\\x0a|$)")
  message(FATAL_ERROR "ocr_dict.cmake: ${INPUT} holds an empty row")
endif()

string(REPLACE "\\x0a" "\",\n\"" escaped "${escaped}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n\"${escaped}\",\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
