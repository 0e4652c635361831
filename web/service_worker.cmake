# Writes the site's service worker from its template: the list of the site's files to cache, and
# a version made from their contents, so that a build with other files caches them anew.
#   cmake -DTEMPLATE=sw.js.in -DOUTPUT=site/sw.js -DSITE_DIR=site -DFILES=a,b,c -P service_worker.cmake
string(REPLACE "," ";" files "${FILES}")
list(SORT files)
set(digests "")
set(quoted "")
foreach(file IN LISTS files)
  file(SHA256 ${SITE_DIR}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
  list(APPEND quoted "'${file}'")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 SITE_VERSION)
list(JOIN quoted ", " SITE_FILES)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
