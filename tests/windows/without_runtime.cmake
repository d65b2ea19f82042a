# Runs the program (PROGRAM, under EMULATOR when cross-built) with its standard error captured,
# as a test harness would, and expects the fatal start-up: status 101 and a message that names
# the WebView2 Runtime and where to get it.
execute_process(COMMAND ${EMULATOR} ${PROGRAM}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
message(STATUS "status: ${status}\nstandard error: ${err}")
if(NOT status EQUAL 101)
  message(FATAL_ERROR "expected status 101, got ${status}")
endif()
foreach(expected
    "starvane-companion: Could not find the WebView2 Runtime."
    "Microsoft Edge WebView2 Runtime"
    "https://developer.microsoft.com/microsoft-edge/webview2/"
    "You may have it installed on another user account, but it is not available for this one.")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "standard error does not say \"${expected}\"")
  endif()
endforeach()
