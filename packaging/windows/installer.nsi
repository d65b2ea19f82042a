; Per-user installer of the companion: no administrator rights, everything under the user's own
; profile and registry hive. Built by packaging/windows/build_installer.sh, which defines:
;   SV_VERSION      the version, MAJOR.MINOR.PATCH
;   SV_APP_ID       the application identifier (uninstall key name, the shortcut's AppUserModelID)
;   SV_PROGRAM      the signed starvane-companion.exe
;   SV_LOADER       WebView2Loader.dll, installed beside the program
;   SV_APP_ID_TOOL  the signed set-shortcut-app-id.exe, run once from the installer's temporary folder
;   SV_ICON         icons/icon.ico
;   SV_OUT_FILE     the installer to write
;   SV_SIGN         (optional) a command that signs the file named by its last argument in place
;
; Switches, as the companion's updater passes them:
;   /P       passive: progress only, no questions, closes by itself
;   /S       silent (NSIS's own switch)
;   /R       start the companion when done
;   /UPDATE  an update over an installed copy: keep its folder and settings, ask nothing
;   /ARGS    everything after it is handed unchanged to the started companion
; Exit status: 0 installed, 1 cancelled, 2 failed.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS Win10
SetCompressor /SOLID lzma

!define PRODUCT "Starvane Companion"
!define PUBLISHER "Starvane"
!define EXE "starvane-companion.exe"
!define LOADER "WebView2Loader.dll"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${SV_APP_ID}"
; The companion's launch-at-login entry: a value named with the product name.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

!ifdef SV_SIGN
  ; The uninstaller is written out, signed and embedded before the installer itself is compiled,
  ; so the copy the installer writes carries its own signature.
  !uninstfinalize '${SV_SIGN} "%1"'
!endif

Name "${PRODUCT}"
OutFile "${SV_OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An update or a reinstall goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${SV_VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${SV_VERSION}.0"
VIFileVersion "${SV_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileVersion" "${SV_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${SV_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Var Passive
Var Update
Var Launch
Var PassArgs

!define MUI_ICON "${SV_ICON}"
!define MUI_UNICON "${SV_ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenNotAsking
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinishPage
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartCompanion
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Splits the command line at the first /ARGS: the switches before it are read with GetOptions;
; the text after it is kept byte for byte, because the updater quoted each argument for the
; command line of the companion it will start and GetOptions would strip or cut those quotes.
; In: $0 the parameters. Out: $0 the switches, $1 the arguments to pass on.
Function SplitAtArgs
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $1 ""
  StrLen $4 $0
  StrCpy $2 0
  ${DoWhile} $2 < $4
    StrCpy $3 $0 5 $2
    ; The token /ARGS: at the start or after a space, followed by a space or the end.
    IntOp $5 $2 - 1
    StrCpy $5 $0 1 $5
    ${If} $2 == 0
      StrCpy $5 " "
    ${EndIf}
    ${If} $3 S== "/ARGS"
    ${AndIf} $5 == " "
      IntOp $3 $2 + 5
      StrCpy $5 $0 1 $3
      ${If} $5 == ""
      ${OrIf} $5 == " "
        IntOp $3 $3 + 1
        StrCpy $1 $0 "" $3
        StrCpy $0 $0 $2
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
FunctionEnd

Function .onInit
  SetShellVarContext current
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $Launch 0
  ${GetParameters} $0
  Call SplitAtArgs
  StrCpy $PassArgs $1
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $Launch 1
  ${EndIf}
FunctionEnd

Function SkipWhenNotAsking
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

Function SkipFinishPage
  ${If} $Passive == 1
  ${OrIf} $Launch == 1
    Abort
  ${EndIf}
FunctionEnd

Function StartCompanion
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${EXE}" $PassArgs'
FunctionEnd

; A running companion keeps its executable open. The updater's companion exits right after it has
; started the installer, so waiting a few seconds is normally enough. One that is still running
; then is asked (interactive) or, with no one to ask, ended; a copy that stays locked fails the
; install before anything was overwritten.
!macro CLOSE_RUNNING_COMPANION un
Function ${un}CloseRunningCompanion
  Push $0
  Push $1
  Push $2
  StrCpy $2 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 == 50
      ${If} ${Silent}
      ${OrIf} $Passive == 1
        DetailPrint "Ending the running ${PRODUCT}"
        nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM ${EXE}'
        Pop $1
      ${Else}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. Quit it from its tray icon's menu, then choose Retry." /SD IDCANCEL IDRETRY +2
        Quit
        StrCpy $2 0
      ${EndIf}
    ${ElseIf} $2 > 75
      SetErrorLevel 2
      MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is still running and could not be replaced." /SD IDOK
      Quit
    ${EndIf}
    Sleep 200
  ${Loop}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COMPANION ""
!insertmacro CLOSE_RUNNING_COMPANION "un."

Section "Install"
  SetOutPath "$INSTDIR"
  Call CloseRunningCompanion
  SetOverwrite on
  File "/oname=${EXE}" "${SV_PROGRAM}"
  File "/oname=${LOADER}" "${SV_LOADER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  ; Toasts are filed under the shortcut that carries the companion's AppUserModelID. A shortcut
  ; without it still starts the companion, so a refusal is noted and the install goes on.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\set-shortcut-app-id.exe" "${SV_APP_ID_TOOL}"
  ExecWait '"$PLUGINSDIR\set-shortcut-app-id.exe" "${SHORTCUT}" "${SV_APP_ID}"' $0
  ${If} $0 != 0
    DetailPrint "The shortcut's application identifier could not be set ($0)"
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${SV_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${If} $Launch == 1
    Call StartCompanion
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
  StrCpy $Passive 0
FunctionEnd

; The player's data (the placement file, cookies, the web view's storage) lives in the
; application-data folders, not here, and stays.
Section "Uninstall"
  Call un.CloseRunningCompanion
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${LOADER}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
