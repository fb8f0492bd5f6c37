# cmake -DOUT=file.cpp -DSYMBOL=name -DFILES="a;b" -P EmbedFiles.cmake
# Writes a C++ source that defines quorvel::embedded::<SYMBOL> (the files' bytes joined in
# order, with a NUL after them) and <SYMBOL>_size (their length).
set(_hex "")
set(_len 0)
foreach(_f IN LISTS FILES)
  file(READ "${_f}" _h HEX)
  string(LENGTH "${_h}" _n)
  math(EXPR _len "${_len} + ${_n} / 2")
  string(APPEND _hex "${_h}")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUT}.tmp" "#include <cstddef>\nnamespace quorvel::embedded {\nextern const char ${SYMBOL}[] = {\n${_bytes}'\\0'};\nextern const std::size_t ${SYMBOL}_size = ${_len};\n}  // namespace quorvel::embedded\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
