; The installer the user downloads: 64-bit, for the current user only (no
; elevation), into the user's own programs folder. makensis is given
; -DAGENT_EXE=<the tray program> -DWEB_EXE=<the web program> -DOUT_FILE=<the installer>.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define NAME "Tavrix Sync Agent"
!define VERSION "0.8.7"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TavrixSyncAgent"
!define WM_CLOSE 0x0010

; A running agent keeps its program files. Its tray is asked to quit and
; given a few seconds; then the user is asked, and OnBusy runs if they cancel.
!macro RemovePrograms OnBusy
  FindWindow $0 "TavrixSyncAgentTray"
  StrCmp $0 0 +2
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  StrCpy $1 0
  retry:
  Delete "$INSTDIR\tavrix-sync-agent.exe"
  Delete "$INSTDIR\tavrix-sync-agent-web.exe"
  IfFileExists "$INSTDIR\tavrix-sync-agent.exe" busy
  IfFileExists "$INSTDIR\tavrix-sync-agent-web.exe" busy gone
  busy:
  IntOp $1 $1 + 1
  IntCmp $1 20 ask 0 ask
    Sleep 250
    Goto retry
  ask:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} is running. Quit it, then choose Retry." /SD IDCANCEL IDRETRY retry
  ${OnBusy}
  gone:
!macroend

Name "${NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "0.8.7.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "CompanyName" "tavrix-sync-agent"
VIAddVersionKey "FileDescription" "${NAME} installer"
VIAddVersionKey "FileVersion" "0.8.7.0"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage components
UninstPage instfiles

Section "Install"
  SetOutPath "$INSTDIR"
  !insertmacro RemovePrograms 'Abort "${NAME} is running; it was left as it was."'
  File "/oname=tavrix-sync-agent.exe" "${AGENT_EXE}"
  File "/oname=tavrix-sync-agent-web.exe" "${WEB_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\tavrix-sync-agent.exe"
  ; Apps & Features, for this user.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "tavrix-sync-agent"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrix-sync-agent.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "un.${NAME}" SecProgram
  SectionIn RO
  !insertmacro RemovePrograms 'Abort "${NAME} is running: quit it, then uninstall again."'
  Delete "$SMPROGRAMS\${NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The agent's own start-at-login entry, if the user turned it on.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "tavrix-sync-agent"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd

; Off unless ticked: the settings, database and queued uploads stay.
Section /o "un.Remove my settings, sync history and queued uploads" SecData
  RMDir /r "$APPDATA\TavrixSyncAgent"
SectionEnd
