# Fails when a file includes a header of a layer above its own. Each layer names the folders
# whose headers it may include; an include without a folder is one of its own folder.
# quillfen-run (src/app/Runner*) is a front end without a window: nothing of ui/.
set(_layers
  "platform:platform"
  "model:model,platform"
  "engine:engine,model,platform"
  "run:run,engine,model,platform"
  "ui/rules:ui/rules,run,engine,model,platform"
  "ui/qt:ui/qt,ui/rules,run,engine,model,platform"
  "app/Runner:app,run,engine,model,platform")
set(_bad "")
foreach(_layer ${_layers})
  string(REPLACE ":" ";" _parts "${_layer}")
  list(GET _parts 0 _dir)
  list(GET _parts 1 _allowed)
  string(REPLACE "," ";" _allowed "${_allowed}")
  if(_dir STREQUAL "app/Runner")
    file(GLOB _files ${SOURCE_DIR}/src/app/Runner*.h ${SOURCE_DIR}/src/app/Runner*.cpp)
  else()
    file(GLOB_RECURSE _files ${SOURCE_DIR}/src/${_dir}/*.h ${SOURCE_DIR}/src/${_dir}/*.cpp)
  endif()
  if(NOT _files)
    list(APPEND _bad "src/${_dir}: no files found, so this check is out of date")
  endif()
  foreach(_f ${_files})
    file(STRINGS ${_f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"/]+\"")
    foreach(_line ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)/[^\"/]+\".*$" "\\1" _folder
        "${_line}")
      list(FIND _allowed "${_folder}" _found)
      if(_found LESS 0)
        file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_f})
        list(APPEND _bad "${_rel}: ${_line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_bad)
  string(REPLACE ";" "\n" _bad "${_bad}")
  message(FATAL_ERROR "an include runs up a layer:\n${_bad}")
endif()
message(STATUS "every include runs down the layers")
