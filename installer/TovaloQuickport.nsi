; Tovalo Quickport setup: installs the five programs into one folder, creates the settings key
; with its defaults, a Start menu entry for TovaloHub and an uninstaller registered with Windows.
; makensis defines:
;   PROGRAM_DIR  folder holding TovaloHub.exe, TovaloRefresh.exe, TovaloSwap.exe, TovaloWatch.exe
;                and tovalo.exe
;   VERSION      the product version, three numbers (1.2.3)
;   ICON         the icon of the setup, the uninstaller and the uninstall entry
;   OUTFILE      the setup program to write
;   START_HELPER StartAsUser.exe, which the setup carries for itself (installer/start_as_user.cpp)
;   SIGN_COMMAND (optional) the words of a command, each in double quotes, that signs the file
;                named after them in place: the uninstaller is signed with it as it is made
; Silent use: TovaloQuickportSetup.exe /S [/D=folder]   and   Uninstall.exe /S

!ifndef PROGRAM_DIR | VERSION | ICON | OUTFILE | START_HELPER
  !error "PROGRAM_DIR, VERSION, ICON, OUTFILE and START_HELPER must be defined"
!endif

Unicode true
Target amd64-unicode
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define PRODUCT "Tovalo Quickport"
!define PUBLISHER "Brenmark"
!define SETTINGS_KEY "Software\Brenmark\TovaloQuickport"
!define WATCH_SETTINGS_KEY "Software\Brenmark\TovaloWatch"
!define BRENMARK_KEY "Software\Brenmark"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "TovaloPluginUpdate"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TovaloQuickport"
!define UNINSTALLER "Uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define TRAY_WINDOW "Tovalo Tray"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An upgrade goes into the folder of the installed copy unless /D= names another.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(DownloadFolderKept)"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString NeedsAdmin ${LANG_ENGLISH} "Administrator rights are required to install or remove ${PRODUCT}."
LangString NeedsAdmin ${LANG_JAPANESE} "${PRODUCT} のインストールと削除には管理者権限が必要です。"
LangString InstallWhileRunning ${LANG_ENGLISH} "${PRODUCT} cannot be installed while $R1 is running. Close $R1, then run the setup again."
LangString InstallWhileRunning ${LANG_JAPANESE} "$R1 が実行中のため、${PRODUCT} をインストールできません。$R1 を終了してから、もう一度セットアップを実行してください。"
LangString RemoveWhileRunning ${LANG_ENGLISH} "${PRODUCT} cannot be removed while $R1 is running. Close $R1, then try again."
LangString RemoveWhileRunning ${LANG_JAPANESE} "$R1 が実行中のため、${PRODUCT} を削除できません。$R1 を終了してから、もう一度お試しください。"
LangString InstalledElsewhere ${LANG_ENGLISH} "${PRODUCT} is already installed in $R3. To update it, run the setup again without choosing another folder. To install into another folder, remove ${PRODUCT} first."
LangString InstalledElsewhere ${LANG_JAPANESE} "${PRODUCT} は $R3 にインストールされています。更新するには、フォルダーを変更せずにもう一度セットアップを実行してください。別のフォルダーにインストールするには、先に ${PRODUCT} を削除してください。"
LangString WatchStillRunning ${LANG_ENGLISH} "TovaloWatch did not close. End it with Exit on its icon in the notification area, then try again."
LangString WatchStillRunning ${LANG_JAPANESE} "TovaloWatch が終了しませんでした。通知領域のアイコンのメニューから終了してから、もう一度お試しください。"
LangString DownloadFolderKept ${LANG_ENGLISH} "${PRODUCT} has been removed. The downloaded files in $R2 were kept; delete that folder yourself if you no longer need them."
LangString DownloadFolderKept ${LANG_JAPANESE} "${PRODUCT} を削除しました。ダウンロードしたファイル（$R2）は残してあります。不要な場合は、このフォルダーを手動で削除してください。"

; Checks shared by the setup and the uninstaller (NSIS needs an "un." copy of each function).
!macro DEFINE_SHARED_FUNCTIONS un

; Quits unless the process has administrative rights: the settings live under HKLM.
Function ${un}RequireAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_OK|MB_ICONSTOP "$(NeedsAdmin)" /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
FunctionEnd

; $R1 = a running program that holds its single-instance mutex, or "" when none runs.
; TovaloHub holds "TovaloHub.exe" (and the other two names) for its whole life, TovaloRefresh
; holds "TovaloRefresh.exe"; both use the files this setup replaces. A mutex that exists but may
; not be opened (another user's elevated program) counts as running too.
Function ${un}FindRunningProgram
  StrCpy $R1 ""
  !insertmacro HOLDS_MUTEX "TovaloHub"
  !insertmacro HOLDS_MUTEX "TovaloRefresh"
FunctionEnd

; Asks every TovaloWatch of this desktop to close, as TovaloRefresh does, and waits for each
; process to end so that its executable can be replaced or removed. Sets the error flag when one
; is still there afterwards.
Function ${un}CloseTovaloWatch
  ClearErrors
  StrCpy $R4 0
  ${Do}
    System::Call 'user32::FindWindowW(p 0, w "${TRAY_WINDOW}") p .r0'
    ${If} $0 P= 0
      Return
    ${EndIf}
    ${If} $R4 >= 5
      SetErrors
      Return
    ${EndIf}
    IntOp $R4 $R4 + 1
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r1) p .r2'
    System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 10000)'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${Else}
      Sleep 1000
    ${EndIf}
  ${Loop}
FunctionEnd

!macroend

!define SYNCHRONIZE 0x00100000

!define ERROR_ACCESS_DENIED 5

; Sets $R1 to NAME when a process holds the mutex "NAME.exe", or when a mutex of that name exists
; but this process may not open it.
!macro HOLDS_MUTEX NAME
  ${If} $R1 == ""
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${NAME}.exe") p .r0 ?e'
    Pop $1 ; the call's last error
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      StrCpy $R1 "${NAME}"
    ${ElseIf} $1 = ${ERROR_ACCESS_DENIED}
      StrCpy $R1 "${NAME}"
    ${EndIf}
  ${EndIf}
!macroend

!insertmacro DEFINE_SHARED_FUNCTIONS ""
!insertmacro DEFINE_SHARED_FUNCTIONS "un."

; $R2 = the download folder TovaloHub uses: DOWNPATH, or the user's Documents\Tovalo\ when it is
; missing or empty.
!macro READ_DOWNLOAD_FOLDER
  ReadRegStr $R2 HKLM "${SETTINGS_KEY}\Config" "DOWNPATH"
  ${If} $R2 == ""
    StrCpy $R2 "$DOCUMENTS\Tovalo\"
  ${EndIf}
!macroend

; Writes a settings value only when it is missing, so that an upgrade keeps the user's choice.
!macro DEFAULT_SETTING SUBKEY NAME DEFAULT
  ClearErrors
  ReadRegStr $0 HKLM "${SETTINGS_KEY}\${SUBKEY}" "${NAME}"
  ${If} ${Errors}
    WriteRegStr HKLM "${SETTINGS_KEY}\${SUBKEY}" "${NAME}" "${DEFAULT}"
  ${EndIf}
!macroend

!macro PROGRAM_FILES
  !insertmacro PROGRAM_FILE "TovaloHub.exe"
  !insertmacro PROGRAM_FILE "TovaloRefresh.exe"
  !insertmacro PROGRAM_FILE "TovaloSwap.exe"
  !insertmacro PROGRAM_FILE "TovaloWatch.exe"
  !insertmacro PROGRAM_FILE "tovalo.exe"
!macroend

; $R3 = the folder of a copy installed somewhere else than $INSTDIR, or "" when there is none.
; One installation is registered at a time: a second copy elsewhere would share the settings key
; and the uninstall entry, and the users' Run values would point into either folder.
Function FindCopyElsewhere
  StrCpy $R3 ""
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    ; An entry whose folder is gone was left by a removal by hand: it is simply replaced.
    ${If} ${FileExists} "$0\TovaloHub.exe"
    ${OrIf} ${FileExists} "$0\${UNINSTALLER}"
      StrCpy $R3 $0
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInit
  SetRegView 64
  Call RequireAdmin
  Call FindRunningProgram
  ${If} $R1 != ""
    MessageBox MB_OK|MB_ICONSTOP "$(InstallWhileRunning)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; /D= into another folder than the installed copy's.
  Call FindCopyElsewhere
  ${If} $R3 != ""
    MessageBox MB_OK|MB_ICONSTOP "$(InstalledElsewhere)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Another folder chosen on the directory page: said, and the page stays.
Function DirectoryLeave
  Call FindCopyElsewhere
  ${If} $R3 != ""
    MessageBox MB_OK|MB_ICONSTOP "$(InstalledElsewhere)"
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  SetRegView 64
  SetShellVarContext all
  ; A program may have started while the pages were open.
  Call FindRunningProgram
  ${If} $R1 != ""
    MessageBox MB_OK|MB_ICONSTOP "$(InstallWhileRunning)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call CloseTovaloWatch
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(WatchStillRunning)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}

  ; Backups, pending copies and cut-off downloads of earlier self-updates go: a pending
  ; TovaloRefresh.exe_ would otherwise be swapped in over the new TovaloRefresh.exe at TovaloHub's
  ; next start.
  !macro PROGRAM_FILE FILE
    Delete "$INSTDIR\${FILE}.bak"
    Delete "$INSTDIR\${FILE}_"
    Delete "$INSTDIR\${FILE}_.part"
  !macroend
  !insertmacro PROGRAM_FILES
  !macroundef PROGRAM_FILE

  SetOutPath "$INSTDIR"
  SetOverwrite on
  !macro PROGRAM_FILE FILE
    File "${PROGRAM_DIR}/${FILE}"
  !macroend
  !insertmacro PROGRAM_FILES
  !macroundef PROGRAM_FILE
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  !insertmacro DEFAULT_SETTING "Config" "DOWNPATH" ""
  !insertmacro DEFAULT_SETTING "PopupDisable" "UsbConnectInfo" "FALSE"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\TovaloHub.exe" "" "$INSTDIR\TovaloHub.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\TovaloHub.exe$\",0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; TovaloWatch writes its own Run value at its first start, so it must run as the signed-in user,
  ; not with this setup's elevated token (perhaps an administrator's, typed in over the user's
  ; shoulder): the helper has the desktop shell start it, as TovaloRefresh does.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\StartAsUser.exe" "${START_HELPER}"
  ExecWait '"$PLUGINSDIR\StartAsUser.exe" "$INSTDIR\TovaloWatch.exe"'
SectionEnd

Function un.onInit
  SetRegView 64
  Call un.RequireAdmin
  Call un.FindRunningProgram
  ${If} $R1 != ""
    MessageBox MB_OK|MB_ICONSTOP "$(RemoveWhileRunning)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetRegView 64
  Call un.CloseTovaloWatch
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(WatchStillRunning)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}

  ; Each program, its backup, its pending copy and a download cut off, left by a self-update.
  !macro PROGRAM_FILE FILE
    Delete "$INSTDIR\${FILE}"
    Delete "$INSTDIR\${FILE}.bak"
    Delete "$INSTDIR\${FILE}_"
    Delete "$INSTDIR\${FILE}_.part"
  !macroend
  !insertmacro PROGRAM_FILES
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Not recursive: whatever else the folder holds is the user's.
  RMDir "$INSTDIR"

  SetShellVarContext all
  Delete "${SHORTCUT}"

  SetShellVarContext current
  !insertmacro READ_DOWNLOAD_FOLDER
  DetailPrint "$(DownloadFolderKept)"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${WATCH_SETTINGS_KEY}"
  DeleteRegKey /ifempty HKCU "${BRENMARK_KEY}"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "${BRENMARK_KEY}"
  ; Last, so that the entry stays while anything above is still to be done.
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
