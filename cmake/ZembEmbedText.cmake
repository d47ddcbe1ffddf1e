# Writes INPUT as one C++ raw string literal to OUTPUT, for #include inside an expression.
# cmake -DINPUT=<file> -DOUTPUT=<file> -P ZembEmbedText.cmake
file(READ ${INPUT} text)
set(delimiter "zembtext")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's closing delimiter")
endif()
file(WRITE ${OUTPUT} "R\"${delimiter}(${text})${delimiter}\"\n")
