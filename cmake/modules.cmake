# zeltra_module_headers(TARGET): the module in the current source folder offers
# only its public headers. Every header of the folder outside a detail/ subfolder is
# linked into an include folder of the target's own, which is the target's public
# include path; other modules see those headers and the headers of the modules they
# link, nothing else. A module's own files reach its detail/ headers by relative path.
# So an include of another module's internals, or of a module one does not link
# (platform/ including config/, say), fails to compile.
function(zeltra_module_headers target)
  file(RELATIVE_PATH module ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Made afresh at each configure, so a header moved into detail/ leaves no link behind.
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS headers)
    if(header MATCHES "(^|/)detail/")
      continue()
    endif()
    set(link ${root}/${module}/${header})
    get_filename_component(folder ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
