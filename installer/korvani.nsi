; The German setup of Korvani for 64-bit Windows: korvani.exe into Program Files\Korvani, a Start
; Menu entry "Korvani", an entry in the list of installed programs and an uninstaller. Both run
; silently with /S. installer/CMakeLists.txt runs makensis with these definitions:
;
;   KORVANI_EXE      the korvani.exe to ship
;   KORVANI_ICON     the program's icon file, also the setup's and the uninstaller's
;   KORVANI_VERSION  four-part version, e.g. 1.0.0.2
;   KORVANI_NAME     the application title
;   KORVANI_AUTHORS  the publisher
;   OUTFILE          where the setup goes

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvani"

Name "${KORVANI_NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Korvani"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${KORVANI_VERSION}"
VIFileVersion "${KORVANI_VERSION}"
VIAddVersionKey /LANG=1031 "ProductName" "${KORVANI_NAME}"
VIAddVersionKey /LANG=1031 "FileDescription" "Setup von ${KORVANI_NAME}"
VIAddVersionKey /LANG=1031 "FileVersion" "${KORVANI_VERSION}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${KORVANI_VERSION}"
VIAddVersionKey /LANG=1031 "CompanyName" "${KORVANI_AUTHORS}"
VIAddVersionKey /LANG=1031 "LegalCopyright" "${KORVANI_AUTHORS}"

!define MUI_ICON "${KORVANI_ICON}"
!define MUI_UNICON "${KORVANI_ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\korvani.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "German"

Function .onInit
    ; A 32-bit view would put the entry and the folder where a 64-bit Windows does not look.
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${KORVANI_NAME} braucht ein 64-Bit-Windows."
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Korvani"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "/oname=korvani.exe" "${KORVANI_EXE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Korvani.lnk" "$INSTDIR\korvani.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${KORVANI_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${KORVANI_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${KORVANI_AUTHORS}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvani.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Korvani.lnk"
    Delete "$INSTDIR\korvani.exe"
    Delete "$INSTDIR\uninstall.exe"
    ; Only an empty folder goes: files the user put there stay.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
