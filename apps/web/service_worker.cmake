# Writes sw.js for the site in OUT, named after a hash of the site's files,
# so that each new build replaces the copy browsers keep.
set(files index.html page.js lifecycle.js pubfruit.js pubfruit.wasm manifest.webmanifest icon-192.png icon-512.png)
set(all "")
foreach(f IN LISTS files)
  file(SHA256 ${OUT}/${f} h)
  string(APPEND all ${h})
endforeach()
string(SHA256 id "${all}")
string(SUBSTRING ${id} 0 16 PUBFRUIT_BUILD_ID)
configure_file(${TEMPLATE} ${OUT}/sw.js @ONLY)
file(WRITE ${OUT}/build-id.txt ${PUBFRUIT_BUILD_ID})
