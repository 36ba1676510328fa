# Installs the build into a scratch root with prefix /usr and compares the files it holds with
# install_tree.txt; then checks the desktop entry and the AppStream file with their validators.
set(root ${BUILD}/install-tree-check)
file(REMOVE_RECURSE ${root})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr --strip
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(GLOB_RECURSE installed RELATIVE ${root} ${root}/*)
list(SORT installed)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " got "${installed}")
  message(FATAL_ERROR "The installed files differ from ${EXPECTED}:\n  ${got}")
endif()
foreach(check IN ITEMS "desktop-file-validate;usr/share/applications/lorvessan.desktop"
                       "appstreamcli;validate;--no-net;usr/share/metainfo/org.lorvessan.Lorvessan.metainfo.xml")
  list(POP_BACK check file)
  execute_process(COMMAND ${check} ${root}/${file} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${check} ${file}:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${root})
