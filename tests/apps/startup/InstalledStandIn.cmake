# Installs the build into a fresh prefix, as "cmake --install" does for a user, and starts
# the launchd stand-in from there: the install tree holds every program the application runs.
# Arguments: -DBUILD=<build folder> -DWORK=<scratch folder>, and the build's GENERATOR and
# MAKE_PROGRAM.

# Building the application alone ("scripts/run" builds only its target) builds the stand-in.
if(GENERATOR MATCHES "Ninja")
  execute_process(COMMAND "${MAKE_PROGRAM}" -C "${BUILD}" -t inputs quarnvel
    RESULT_VARIABLE listed OUTPUT_VARIABLE inputs ERROR_VARIABLE listError)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "could not list what the application's target builds: ${listError}")
  endif()
  if(NOT inputs MATCHES "(^|\n)[^\n]*/quarnvel-launchctl(\n|$)")
    message(FATAL_ERROR "building the target quarnvel leaves quarnvel-launchctl unbuilt")
  endif()
endif()

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${WORK}/prefix"
  RESULT_VARIABLE installed OUTPUT_QUIET ERROR_VARIABLE installError)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installError}")
endif()
foreach(program quarnvel quarnvel-launchctl)
  if(NOT EXISTS "${WORK}/prefix/bin/${program}")
    message(FATAL_ERROR "the install tree has no bin/${program}")
  endif()
endforeach()

file(WRITE "${WORK}/job.plist" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<plist version=\"1.0\"><dict><key>Label</key><string>com.example.installed</string></dict></plist>
")
execute_process(COMMAND "${WORK}/prefix/bin/quarnvel-launchctl" label "${WORK}/job.plist"
  RESULT_VARIABLE ran OUTPUT_VARIABLE output ERROR_VARIABLE runError)
if(NOT ran EQUAL 0 OR NOT output STREQUAL "com.example.installed\n")
  message(FATAL_ERROR "the installed stand-in answered ${ran}: ${output}${runError}")
endif()
file(REMOVE_RECURSE "${WORK}")
