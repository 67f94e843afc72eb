# Writes the manual page: TEMPLATE with the options and the version that the program
# itself prints.  cmake -DKLINKOR=PROGRAM -DTEMPLATE=klinkor.1.in -DOUTPUT=klinkor.1 -P manpage.cmake
# A sanitizer build's program may print leak reports at its end: they are not asked for.
set(ENV{ASAN_OPTIONS} detect_leaks=0)
set(ENV{QT_QPA_PLATFORM} offscreen)
foreach(option help version)
  execute_process(COMMAND ${KLINKOR} --${option} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${KLINKOR} --${option} ended with ${status}")
  endif()
  # Taken word for word: backslashes and hyphens escaped, no line read as a request.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(STRIP "${text}" text)
  string(TOUPPER ${option} name)
  set(${name} "${text}")
endforeach()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
