# kadrell_linked_libraries(TARGET RESULT): the names of the outside libraries TARGET links,
# directly or through the project's own libraries, as a player would know them. The engine
# reports them in s.copyright, so they must follow the build rather than a list kept by hand.
function(kadrell_linked_libraries target result)
  # Imported target names (matched in lower case) and the names shown; in the order shown.
  set(known "sdl2=SDL2" "png=libpng" "jpeg=libjpeg-turbo" "zlib=zlib" "freetype=FreeType"
            "fontconfig=fontconfig" "ogg=libogg" "vorbis=libvorbis" "theora=libtheora"
            "lua=Lua 5.1" "openssl=OpenSSL" "boost=Boost")
  set(queue ${target})
  set(seen "")
  set(imported_targets "")
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    # Imported targets found by a subfolder's find_package are not visible here, so a
    # namespaced name counts as an outside library whether or not it is a target in this scope.
    if(item MATCHES "::")
      list(APPEND imported_targets ${item})
      continue()
    endif()
    if(NOT TARGET ${item})
      continue()
    endif()
    get_target_property(direct ${item} LINK_LIBRARIES)
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    foreach(library IN LISTS direct interface)
      if(library AND NOT library MATCHES "^\\$<")
        list(APPEND queue ${library})
      endif()
    endforeach()
  endwhile()

  set(names "")
  foreach(entry IN LISTS known)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 pattern)
    list(GET pair 1 shown)
    foreach(library IN LISTS imported_targets)
      string(TOLOWER "${library}" lower)
      if(lower MATCHES "${pattern}" AND NOT shown IN_LIST names)
        list(APPEND names "${shown}")
      endif()
    endforeach()
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()
