# Compiles every file below a data directory into one C++ source, so fixed tables and library
# programs are edited as data and reach the library byte for byte.
function(quorvel_embed_directory data_dir output)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${data_dir}/*)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${data_dir} -DOUTPUT=${output} -P ${CMAKE_SOURCE_DIR}/cmake/embed_generate.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/embed_generate.cmake
    COMMENT "Embedding data files"
    VERBATIM)
endfunction()
