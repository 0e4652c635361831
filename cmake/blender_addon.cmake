# The Blender add-on's ZIP: one folder, io_scene_qvr/, holding the add-on's files and the qvr
# package copied from PACKAGE_DIR (with the native extension where the build made one), and the
# program PROGRAM (a target) in the package, for its program backend. A target of its own, NAME,
# that writes ZIP.
function(qvr_addon_zip name zip package_dir program)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${name}-stage)
  file(GLOB addon_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/blender/io_scene_qvr/*.py)
  add_custom_target(${name} ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/io_scene_qvr
    COMMAND ${CMAKE_COMMAND} -E copy ${addon_sources} ${stage}/io_scene_qvr/
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${package_dir} ${stage}/io_scene_qvr/qvr
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${stage}/io_scene_qvr/qvr/
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}/io_scene_qvr/qvr/__pycache__
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip
            io_scene_qvr
    BYPRODUCTS ${zip}
    COMMENT "The Blender add-on's ZIP: ${zip}"
    VERBATIM)
  add_dependencies(${name} ${program})
endfunction()
