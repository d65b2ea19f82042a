# What the Windows backend's tests need beyond the glob of tests/CMakeLists.txt: the WebView2
# SDK's interfaces for the host's fakes, and the program itself for a run as a player starts it.
if(TARGET sv::webview2)
  # Stub implementations of the SDK's interfaces, written from the SDK's own header at build time
  # (nothing of the SDK is committed); the fakes in webview2_fakes.h build on them.
  find_program(SV_PYTHON3 python3 REQUIRED)
  set(sv_stubs ${CMAKE_CURRENT_BINARY_DIR}/generated/webview2_stubs.h)
  set(sv_sdk_header ${STARVANE_WEBVIEW2_SDK}/native/include/WebView2.h)
  add_custom_command(OUTPUT ${sv_stubs}
    COMMAND ${SV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_stubs.py ${sv_sdk_header}
      ${sv_stubs} ICoreWebView2_11 ICoreWebView2Controller4 ICoreWebView2Environment10
      ICoreWebView2ControllerOptions3 ICoreWebView2PermissionRequestedEventArgs3
      ICoreWebView2Settings6 ICoreWebView2WebResourceRequestedEventArgs
      ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse
      ICoreWebView2NavigationStartingEventArgs ICoreWebView2NewWindowRequestedEventArgs
      ICoreWebView2DownloadStartingEventArgs ICoreWebView2WebMessageReceivedEventArgs
      ICoreWebView2ContextMenuRequestedEventArgs ICoreWebView2ContextMenuItemCollection
      ICoreWebView2ContextMenuItem ICoreWebView2Deferral
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_stubs.py ${sv_sdk_header}
    VERBATIM)
  target_sources(sv_platform_tests PRIVATE ${sv_stubs})
  target_include_directories(sv_platform_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
  target_link_libraries(sv_platform_tests PRIVATE sv::webview2)

  # The built program on a machine without the WebView2 Runtime (Wine has none): status 101 and
  # the reason on standard error.
  add_dependencies(sv_platform_tests starvane-companion)
  add_test(NAME WindowsProgram.WithoutWebView2RuntimeEndsWith101
    COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DPROGRAM=$<TARGET_FILE:starvane-companion>
      -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/without_runtime.cmake)
  set_tests_properties(WindowsProgram.WithoutWebView2RuntimeEndsWith101 PROPERTIES TIMEOUT 120)
else()
  file(GLOB sv_webview2_tests ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_*_test.cpp)
  if(sv_webview2_tests)
    set_source_files_properties(${sv_webview2_tests} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
endif()
