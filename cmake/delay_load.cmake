# Delay-loaded system libraries. A DLL imported at load time is looked for
# beside the executable first unless it is one of Windows' KnownDLLs, so a
# file of that name in the folder the installer was downloaded to would run
# inside it before any of our code. These libraries are bound through
# delay-load import libraries instead: they load at their first use, after the
# entry point has limited the loader's search to System32. The KnownDLLs
# among them (user32, gdi32, ole32, oleaut32, shell32, shlwapi) are here too
# because a KnownDLL's own imports need not be known: Wine's user32 imports
# version.dll, which a planted copy would then answer. What stays a load-time
# import (kernel32, msvcrt, advapi32, psapi, ws2_32) imports nothing else.
set(NQ_DELAY_LOADED_DLLS
  version urlmon wininet wintrust crypt32 bcrypt iphlpapi netapi32 comctl32 gdiplus msimg32
  user32 gdi32 ole32 oleaut32 shell32 shlwapi)

# Makes lib<name>_delay.a from the toolchain's import library lib<name>.a: its
# imported names become a module definition, and dlltool writes the delay
# library for it.
function(nq_delay_import_lib name out_var)
  find_library(_import_lib_${name} NAMES lib${name}.a ${name} REQUIRED)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "i686|x86$")
    set(_imp_prefix "__imp__")
  else()
    set(_imp_prefix "__imp_")
  endif()
  string(REGEX REPLACE "gcc(-posix)?$" "" _tool_prefix "${CMAKE_C_COMPILER}")
  string(REGEX REPLACE "-$" "" _tool_prefix "${_tool_prefix}")
  set(_out ${CMAKE_BINARY_DIR}/delayload/lib${name}_delay.a)
  add_custom_command(OUTPUT ${_out}
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/delay_lib.sh ${_tool_prefix} ${_imp_prefix}
            ${_import_lib_${name}} ${name}.dll ${_out}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay_lib.sh
    COMMENT "Delay-load library for ${name}.dll"
    VERBATIM)
  set(${out_var} ${_out} PARENT_SCOPE)
endfunction()

set(NQ_DELAY_LIBS)
foreach(_dll ${NQ_DELAY_LOADED_DLLS})
  nq_delay_import_lib(${_dll} _lib)
  list(APPEND NQ_DELAY_LIBS ${_lib})
endforeach()
add_custom_target(nq_delay_libs DEPENDS ${NQ_DELAY_LIBS})
