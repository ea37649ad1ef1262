# Project-wide warnings. Third-party headers (Qt, OpenCV, GraphicsMagick) are included as SYSTEM
# so that their own warnings do not stop the build.
function(ligapt_avertissements cible)
  target_compile_options(${cible} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                          -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast
                                          -Wcast-align -Woverloaded-virtual -Wnull-dereference)
  if(LIGAPT_WERROR)
    target_compile_options(${cible} PRIVATE -Werror)
  endif()
endfunction()
