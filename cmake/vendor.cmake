# The few files of the npm packages that the pages load, with their licences, copied
# from node_modules/ (filled by scripts/install-packages) into dist/vendor/, which the
# server serves and a deployment copies. No bundling: the files are used as published.
set(ZELTRA_VENDOR_FILES
    "tom-select/dist/esm-browser/tom-select.complete.js=tom-select/tom-select.complete.js"
    "tom-select/dist/css/tom-select.default.css=tom-select/tom-select.default.css"
    "tom-select/LICENSE=tom-select/LICENSE"
    "list.js/dist/list.min.js=list.js/list.min.js"
    "list.js/LICENSE=list.js/LICENSE"
    "chart.js/dist/chart.umd.min.js=chart.js/chart.umd.min.js"
    "chart.js/LICENSE.md=chart.js/LICENSE.md")

if(NOT EXISTS "${PROJECT_SOURCE_DIR}/node_modules/tom-select/package.json")
  message(FATAL_ERROR "node_modules/ lacks the front-end packages: run scripts/install-packages")
endif()

set(_vendor_outputs "")
foreach(_entry ${ZELTRA_VENDOR_FILES})
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  set(_source "${PROJECT_SOURCE_DIR}/node_modules/${_from}")
  set(_target "${PROJECT_SOURCE_DIR}/dist/vendor/${_to}")
  add_custom_command(
    OUTPUT "${_target}"
    COMMAND ${CMAKE_COMMAND} -E copy "${_source}" "${_target}"
    DEPENDS "${_source}"
    COMMENT "dist/vendor/${_to}"
    VERBATIM)
  list(APPEND _vendor_outputs "${_target}")
endforeach()
add_custom_target(zeltra_vendor ALL DEPENDS ${_vendor_outputs})
