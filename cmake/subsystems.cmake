# One static library per subsystem, quorvel_<name>, built from the .cpp files of one folder below
# src/. Each compiles against an include root of its own, made at configure time, that exposes
# only the headers of its folder and of the subsystems it depends on, directly or through them:
# a source that includes the header of any other subsystem fails to compile. Every include names
# its header from src/ ("compiler/dialects/dialect.h"), never by a path relative to the includer.
#
#   quorvel_subsystem(<name> <folder below src> [DEPENDS <name>...] [SOURCES <extra source>...])
function(quorvel_subsystem name folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS;SOURCES")
  set(target quorvel_${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(${target} STATIC ${sources} ${arg_SOURCES})
  set(visible ${folder})
  foreach(dependency IN LISTS arg_DEPENDS)
    target_link_libraries(${target} PUBLIC quorvel_${dependency})
    get_target_property(dependency_visible quorvel_${dependency} QUORVEL_VISIBLE_FOLDERS)
    list(APPEND visible ${dependency_visible})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_target_properties(${target} PROPERTIES QUORVEL_VISIBLE_FOLDERS "${visible}")

  # Headers are linked one by one, folder by folder: a subfolder is a subsystem of its own.
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  foreach(visible_folder IN LISTS visible)
    file(GLOB headers CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/src/${visible_folder}/*.h ${CMAKE_SOURCE_DIR}/src/${visible_folder}/*.inc)
    file(MAKE_DIRECTORY ${root}/${visible_folder})
    foreach(header IN LISTS headers)
      get_filename_component(header_name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${visible_folder}/${header_name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
  # Headers read through the root keep the names they have without it, in debug information and
  # in the source locations of internal faults: src/... from the absolute path, and from the path
  # relative to the build directory that ccache passes instead. GCC tries the last map first.
  file(RELATIVE_PATH source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE
    -ffile-prefix-map=${root}/=src/ -ffile-prefix-map=include/${name}/=${source_from_build}/)
endfunction()
