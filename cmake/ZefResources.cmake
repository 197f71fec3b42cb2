# zef_embed_resources(<target> <type> <id> <file> [<type> <id> <file> ...])
# Compiles files into <target> and registers each under its type and id (platform/ui/resources.h),
# before main runs. Add it to the executable itself: registration runs from a static object, which
# the linker would drop from a static library.
set(ZEF_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resources.cmake)

function(zef_embed_resources target)
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR rest "${count} % 3")
  if(count EQUAL 0 OR NOT rest EQUAL 0)
    message(FATAL_ERROR "zef_embed_resources: arguments come in triples of type, id and file")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.txt)
  set(lines "")
  set(files "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET args ${i} type)
    list(GET args ${j} id)
    list(GET args ${k} file)
    get_filename_component(file ${file} ABSOLUTE)
    string(APPEND lines "${type}|${id}|${file}\n")
    list(APPEND files ${file})
  endforeach()
  file(WRITE ${manifest} "${lines}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUT=${out} -P ${ZEF_EMBED_SCRIPT}
    DEPENDS ${files} ${manifest} ${ZEF_EMBED_SCRIPT}
    COMMENT "Embedding resources into ${target}")
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE zef_platform_ui)
endfunction()
