# Writes DIR/sizes.json: the byte sizes of the files the page downloads, so its loading bar
# knows the whole even when the server compresses them (Content-Length then counts the
# compressed bytes, the page reads uncompressed ones).
# Usage: cmake -DDIR=<page folder> -P Sizes.cmake
set(parts "")
foreach(f ctops.wasm ctops.data)
  file(SIZE ${DIR}/${f} size)
  list(APPEND parts "\"${f}\": ${size}")
endforeach()
list(JOIN parts ", " body)
file(WRITE ${DIR}/sizes.json "{${body}}\n")
