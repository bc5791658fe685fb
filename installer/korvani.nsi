; The German setup of Korvani for 64-bit Windows. It installs korvani.exe either for all users
; (Program Files\Korvani, the uninstall entry in HKLM, needs administrator rights) or only for the
; user who runs it (%LOCALAPPDATA%\Programs\Korvani, the entry in HKCU, no administrator rights),
; with a Start Menu entry "Korvani", an entry in the list of installed programs and an
; uninstaller. There is one install per machine and user: a setup run over an existing install
; replaces it in place, in its mode, whatever mode is asked for.
;
; The setup and the uninstaller start with the rights of the user who runs them. Only for all
; users do they ask Windows for administrator rights: they start themselves again elevated, with
; the choices made so far, and wait for that run, whose exit code becomes theirs. A silent run
; never asks.
;
;   korvani-VERSION-setup.exe [/S] [/ALLUSERS | /CURRENTUSER] [/D=FOLDER]
;   uninstall.exe [/S] [_?=FOLDER]
;
; /S runs silently; an existing install decides the mode, else /ALLUSERS or /CURRENTUSER, else
; the user's rights. The uninstall entry runs the uninstaller with _?= and its folder, so that it
; waits for the outcome; it removes its own file once it has ended. Exit codes: 0 done, 1
; cancelled, 2 stopped because Korvani runs (nothing changed), 3 for the current user only while
; the setup runs as another user than the one at the desk (nothing changed), 740 administrator
; rights needed and not at hand (nothing changed). installer/CMakeLists.txt runs makensis with
; these definitions:
;
;   KORVANI_EXE      the korvani.exe to ship
;   KORVANI_ICON     the program's icon file, also the setup's and the uninstaller's
;   KORVANI_VERSION  four-part version, e.g. 1.0.0.2
;   KORVANI_NAME     the application title
;   KORVANI_AUTHORS  the publisher
;   OUTFILE          where the setup goes
;   KORVANI_PLUGINS  the folder of the setup's own plugin, KorvaniSetup.dll, under
;                    amd64-unicode (installer/plugin/)
;   SIGN_SCRIPT      optional: signs a file in place (tools/sign.sh); the uninstaller is signed
;                    before it is packed, the setup once it is made
;   KORVANI_DESK_STAND_IN  only in the setup that tests/installer/check-setup.sh builds: the
;                    SID that stands in for the user at the desk, compared with the setup's own
;                    user in place of the owner of the desktop's shell

Unicode true
Target amd64-unicode
!ifndef KORVANI_PLUGINS
    !error "KORVANI_PLUGINS must name the folder of KorvaniSetup.dll (installer/CMakeLists.txt)"
!endif
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvani"
!define ERROR_SHARING_VIOLATION 32
!define ERROR_ELEVATION_REQUIRED 740
; The setup's own: for the current user only, while it runs as another user than the one at the
; desk.
!define EXIT_NOT_THE_DESK_USER 3
!define ERROR_CANCELLED 1223
!define SEE_MASK_NOCLOSEPROCESS 0x40
!define GENERIC_WRITE 0x40000000
!define FILE_SHARE_ALL 7
!define OPEN_EXISTING 3
; FOLDERID_UserProgramFiles, %LOCALAPPDATA%\Programs on Windows 7 and later.
!define FOLDERID_USER_PROGRAM_FILES "{5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}"

Name "${KORVANI_NAME}"
OutFile "${OUTFILE}"
!ifdef SIGN_SCRIPT
    !uninstfinalize '"${SIGN_SCRIPT}" "%1"' = 0
    !finalize '"${SIGN_SCRIPT}" "%1"' = 0
!endif
; With the rights of whoever starts it, as its manifest says (asInvoker): "Nur für mich" needs no
; more, and "Für alle Benutzer" asks for them itself. No InstallDir: .onInit picks the folder, and
; /D= overrides it.
RequestExecutionLevel user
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

; 1 when the process may write Program Files and HKLM.
Var IsAdmin
; 1 to install for all users, 0 for the current user only.
Var AllUsers
; 1 when /D= named the folder, which then stays whatever the mode.
Var FolderGiven
; The folder whose korvani.exe WaitForKorvaniToEnd watches.
Var WatchedFolder
; 1 in the run that a setup or an uninstaller started elevated for all users.
Var Elevated
; The mode of the install that is there already, "all" or "current"; empty when there is none.
; It fixes the mode: one install per machine and user.
Var FoundMode
; "other" when the setup runs as another user than the one at the desk, the owner of the
; desktop's shell ("Als Administrator ausführen" with another account's password): "Nur für
; mich" would install for that account, which the user at the desk never sees. "same", or
; "unknown" without a desktop shell, leave every mode open.
Var DeskMatch
Var OwnName
Var DeskName
Var ModePage
Var AllUsersButton
Var CurrentUserButton

!define MUI_ICON "${KORVANI_ICON}"
!define MUI_UNICON "${KORVANI_ICON}"
!define MUI_ABORTWARNING

; The elevated run goes on where the first one left off, after the choice of the mode.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!insertmacro MUI_PAGE_WELCOME
Page custom ModePageShow ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartKorvaniAsUser
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "German"

; Sets $IsAdmin from the rights of the process.
!macro FindRights
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 == "Admin"
        StrCpy $IsAdmin 1
    ${Else}
        StrCpy $IsAdmin 0
    ${EndIf}
!macroend

; Waits, with the user's consent, until korvani.exe in $WatchedFolder runs no more. Windows keeps
; a running program's file from being written or deleted, so replacing or removing it then would
; leave a half-changed folder behind. While any process, in any session, runs the file, opening
; it for writing fails with a sharing violation. A silent run does not wait: it aborts, having
; changed nothing.
!macro WaitForKorvaniToEnd PREFIX
Function ${PREFIX}WaitForKorvaniToEnd
    Push $R0
    Push $R1
    ${Do}
        System::Call 'kernel32::CreateFileW(w "$WatchedFolder\korvani.exe", i ${GENERIC_WRITE}, \
            i ${FILE_SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i 0, p 0) p .R0 ?e'
        Pop $R1
        ${If} $R0 P<> -1
            System::Call 'kernel32::CloseHandle(p R0)'
            ${Break}
        ${EndIf}
        ${If} $R1 <> ${ERROR_SHARING_VIOLATION}
            ${Break}
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "${KORVANI_NAME} läuft noch.$\r$\n$\r$\nBitte beenden Sie ${KORVANI_NAME} und klicken \
            Sie dann auf „Wiederholen“." /SD IDCANCEL IDRETRY retry_${PREFIX}
        DetailPrint "${KORVANI_NAME} läuft noch: abgebrochen, nichts wurde verändert."
        Abort
        retry_${PREFIX}:
    ${Loop}
    Pop $R1
    Pop $R0
FunctionEnd
!macroend
!insertmacro WaitForKorvaniToEnd ""
!insertmacro WaitForKorvaniToEnd "un."

; Starts this program again with administrator rights and the parameters in $R0, Windows asking
; the user, and waits for it. Sets $R1 to its exit code; to -1 when it did not start, with $R2
; the system's error (ERROR_CANCELLED when the user declined). This window hides while the other
; one runs.
!macro RunElevatedFunction PREFIX
Function ${PREFIX}RunElevated
    StrCpy $R1 -1
    StrCpy $R2 0
    ; SHELLEXECUTEINFOW, 112 bytes on x64, laid out field by field with its padding.
    System::Call '*(i 112, i ${SEE_MASK_NOCLOSEPROCESS}, p $HWNDPARENT, w "runas", \
        w "$EXEPATH", w R0, p 0, i ${SW_SHOWNORMAL}, i 0, p 0, p 0, p 0, p 0, i 0, i 0, p 0, \
        p 0) p .R3'
    System::Call 'shell32::ShellExecuteExW(p R3) i .R4 ?e'
    Pop $R2
    ${If} $R4 <> 0
        System::Call '*$R3(i, i, p, p, p, p, p, i, i, p, p, p, p, i, i, p, p .R5)'
        ${If} $R5 P<> 0
            HideWindow
            System::Call 'kernel32::WaitForSingleObject(p R5, i -1) i'
            System::Call 'kernel32::GetExitCodeProcess(p R5, *i .R1)'
            System::Call 'kernel32::CloseHandle(p R5)'
        ${EndIf}
    ${EndIf}
    System::Free $R3
FunctionEnd
!macroend
!insertmacro RunElevatedFunction ""
!insertmacro RunElevatedFunction "un."

; Sets $Elevated from the parameters.
!macro FindElevated
    ${GetParameters} $R9
    ClearErrors
    ${GetOptions} $R9 "/ELEVATED" $R8
    ${If} ${Errors}
        StrCpy $Elevated 0
    ${Else}
        StrCpy $Elevated 1
    ${EndIf}
!macroend

; Calls FUNCTION of the setup's own plugin, KorvaniSetup.dll (installer/plugin/plugin.cpp, which
; says what each takes from the stack and leaves on it). It is unpacked and called by its path,
; not through makensis' plugin folders, so that makensis -PPO reads the script without it.
!macro KorvaniSetup FUNCTION
    InitPluginsDir
    ${IfNot} ${FileExists} "$PLUGINSDIR\KorvaniSetup.dll"
        File "/oname=$PLUGINSDIR\KorvaniSetup.dll" "${KORVANI_PLUGINS}\amd64-unicode\KorvaniSetup.dll"
    ${EndIf}
    CallInstDLL "$PLUGINSDIR\KorvaniSetup.dll" ${FUNCTION}
!macroend

; Sets $DeskMatch, $OwnName and $DeskName: the user of the setup's token against the owner of
; the desktop shell's process.
!macro FindDeskUser
    !ifdef KORVANI_DESK_STAND_IN
        Push "${KORVANI_DESK_STAND_IN}"
        !insertmacro KorvaniSetup CompareWith
    !else
        !insertmacro KorvaniSetup DeskUser
    !endif
    Pop $DeskMatch
    Pop $OwnName
    Pop $DeskName
!macroend

; Sets the shell folders and SHCTX for the mode in $AllUsers and, unless /D= named one, the
; folder: where an install of that mode is already, else the mode's usual place.
Function ApplyMode
    ${If} $AllUsers = 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
    ${If} $FolderGiven = 1
        Return
    ${EndIf}
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${ElseIf} $AllUsers = 1
        StrCpy $INSTDIR "$PROGRAMFILES64\Korvani"
    ${Else}
        GetKnownFolderPath $0 ${FOLDERID_USER_PROGRAM_FILES}
        ${If} $0 == ""
            StrCpy $0 "$LOCALAPPDATA\Programs"
        ${EndIf}
        StrCpy $INSTDIR "$0\Korvani"
    ${EndIf}
FunctionEnd

Function .onInit
    ; A 32-bit view would put the entry and the folder where a 64-bit Windows does not look.
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${KORVANI_NAME} braucht ein 64-Bit-Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    !insertmacro FindRights
    !insertmacro FindElevated
    ${If} $INSTDIR == ""
        StrCpy $FolderGiven 0
    ${Else}
        StrCpy $FolderGiven 1
    ${EndIf}

    ; An install that is there already fixes the mode, so that an update replaces it rather
    ; than putting a second one beside it. The elevated run may belong to another account, an
    ; administrator's, whose HKCU is not the user's: the first run has looked there already.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $1 ""
    ${If} $Elevated = 0
        ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${EndIf}
    StrCpy $FoundMode ""
    ${If} $0 != ""
    ${AndIf} $1 == ""
        StrCpy $FoundMode all
    ${ElseIf} $0 == ""
    ${AndIf} $1 != ""
        StrCpy $FoundMode current
    ${EndIf}

    ; Without one, /ALLUSERS or /CURRENTUSER decides, else the rights the setup has.
    StrCpy $AllUsers $IsAdmin
    ${GetParameters} $2
    ClearErrors
    ${GetOptions} $2 "/ALLUSERS" $3
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $2 "/CURRENTUSER" $3
    ${IfNot} ${Errors}
        StrCpy $AllUsers 0
    ${EndIf}
    ${If} $FoundMode == all
        StrCpy $AllUsers 1
    ${ElseIf} $FoundMode == current
        StrCpy $AllUsers 0
    ${EndIf}

    ; What "Nur für mich" installs reaches the user at the desk only from a setup that runs as
    ; that user. Silently, or over an install of the setup's user's own, it gives up; through
    ; the pages the choice falls to all users, and "Nur für mich" stays disabled.
    !insertmacro FindDeskUser
    ${If} $DeskMatch == other
    ${AndIf} $AllUsers = 0
    ${AndIf} $Elevated = 0
        ${If} ${Silent}
        ${OrIf} $FoundMode == current
            MessageBox MB_ICONSTOP "Das Setup läuft als $OwnName, angemeldet ist $DeskName. „Nur \
                für mich“ würde ${KORVANI_NAME} für $OwnName installieren, nicht für $DeskName; \
                das Setup hat nichts verändert. Starten Sie es ohne „Als Administrator \
                ausführen“, um ${KORVANI_NAME} nur für $DeskName zu installieren." /SD IDOK
            SetErrorLevel ${EXIT_NOT_THE_DESK_USER}
            Quit
        ${EndIf}
        StrCpy $AllUsers 1
    ${EndIf}

    ; Through the pages the mode page asks Windows for the rights; a silent run never asks, and
    ; an elevated one that still lacks them gives up.
    ${If} $AllUsers = 1
    ${AndIf} $IsAdmin = 0
    ${AndIf} ${Silent}
    ${OrIf} $Elevated = 1
    ${AndIf} $IsAdmin = 0
        ${If} $FoundMode == all
            MessageBox MB_ICONSTOP "${KORVANI_NAME} ist für alle Benutzer installiert. Nur mit \
                Administratorrechten kann das Setup diese Installation aktualisieren; es hat \
                nichts verändert." /SD IDOK
        ${Else}
            MessageBox MB_ICONSTOP "Für alle Benutzer kann ${KORVANI_NAME} nur mit \
                Administratorrechten installiert werden. Starten Sie das Setup als \
                Administrator oder installieren Sie „Nur für mich“." /SD IDOK
        ${EndIf}
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
        Quit
    ${EndIf}
    Call ApplyMode
FunctionEnd

Function SkipWhenElevated
    ${If} $Elevated = 1
        Abort
    ${EndIf}
FunctionEnd

Function ModePageShow
    ${If} $Elevated = 1
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Benutzer auswählen" \
        "Wählen Sie, für wen ${KORVANI_NAME} installiert werden soll."
    nsDialogs::Create 1018
    Pop $ModePage
    ${NSD_CreateLabel} 0 0 100% 20u "Für wen soll ${KORVANI_NAME} auf diesem Computer \
        bereitstehen? $(^ClickNext)"
    Pop $0
    ${NSD_CreateRadioButton} 10u 28u -10u 12u "Für &alle Benutzer"
    Pop $AllUsersButton
    ${If} $IsAdmin = 1
        ${NSD_CreateLabel} 22u 41u -22u 10u "In „Programme“, braucht Administratorrechte."
    ${Else}
        ${NSD_CreateLabel} 22u 41u -22u 10u "In „Programme“. Windows fragt dafür nach \
            Administratorrechten."
    ${EndIf}
    Pop $0
    ${NSD_CreateRadioButton} 10u 60u -10u 12u "Nur für &mich"
    Pop $CurrentUserButton
    ${NSD_CreateLabel} 22u 73u -22u 10u "In Ihrem Benutzerordner, ohne Administratorrechte."
    Pop $0
    ; One install per machine and user: the one there already is updated in its mode.
    ${If} $FoundMode == all
        EnableWindow $CurrentUserButton 0
        ${NSD_CreateLabel} 0 95u 100% 20u "${KORVANI_NAME} ist bereits für alle Benutzer \
            installiert. Das Setup aktualisiert diese Installation."
        Pop $0
    ${ElseIf} $FoundMode == current
        EnableWindow $AllUsersButton 0
        ${NSD_CreateLabel} 0 95u 100% 20u "${KORVANI_NAME} ist bereits für Sie installiert. \
            Das Setup aktualisiert diese Installation."
        Pop $0
    ${EndIf}
    ${If} $DeskMatch == other
        EnableWindow $CurrentUserButton 0
        ${If} $FoundMode == ""
            StrCpy $1 95u
        ${Else}
            StrCpy $1 116u
        ${EndIf}
        ${NSD_CreateLabel} 0 $1 100% 24u "„Nur für mich“ ist nicht möglich: Das Setup läuft als \
            $OwnName, angemeldet ist $DeskName. Starten Sie es ohne „Als Administrator \
            ausführen“, um nur für $DeskName zu installieren."
        Pop $0
    ${EndIf}
    ${If} $AllUsers = 1
        ${NSD_Check} $AllUsersButton
    ${Else}
        ${NSD_Check} $CurrentUserButton
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ModePageLeave
    ${NSD_GetState} $AllUsersButton $0
    ${If} $0 = ${BST_CHECKED}
        StrCpy $AllUsers 1
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
    ; Whatever reached the buttons, the install there already keeps its mode, and a setup that
    ; runs as another user than the one at the desk installs for all users.
    ${If} $FoundMode == all
        StrCpy $AllUsers 1
    ${ElseIf} $FoundMode == current
        StrCpy $AllUsers 0
    ${EndIf}
    ${If} $DeskMatch == other
        StrCpy $AllUsers 1
    ${EndIf}
    ${If} $AllUsers = 1
    ${AndIf} $IsAdmin = 0
        ; The elevated run takes over from the folder page on and ends the setup; its exit
        ; code is this one's.
        StrCpy $R0 "/ELEVATED /ALLUSERS"
        ${If} $FolderGiven = 1
            StrCpy $R0 "$R0 /D=$INSTDIR"
        ${EndIf}
        Call RunElevated
        ${If} $R1 <> -1
            SetErrorLevel $R1
            Quit
        ${EndIf}
        ${If} $R2 = ${ERROR_CANCELLED}
            MessageBox MB_ICONINFORMATION "Ohne Administratorrechte kann ${KORVANI_NAME} nicht \
                für alle Benutzer installiert werden. Bestätigen Sie die Nachfrage von Windows \
                oder wählen Sie „Nur für mich“."
        ${Else}
            MessageBox MB_ICONSTOP "Das Setup konnte nicht mit Administratorrechten gestartet \
                werden (Fehler $R2)."
        ${EndIf}
        Abort
    ${EndIf}
    Call ApplyMode
FunctionEnd

; The setup may run elevated, even as another user, and a program it started itself would
; inherit that: the user's mapped network drives would be missing from its dialog, and the files
; it writes would belong to the administrators. The desktop's shell starts it instead, as the user
; at the desk and with that user's own rights, as the program's manifest asks (asInvoker): the
; plugin asks the shell's desktop view, found through IShellWindows, to run it
; (IShellDispatch2::ShellExecute), the documented way for an elevated process.
Function StartKorvaniAsUser
    Push "$INSTDIR\korvani.exe"
    !insertmacro KorvaniSetup StartFromDesktop
    Pop $0
    ${If} $0 != ok
        MessageBox MB_ICONEXCLAMATION "${KORVANI_NAME} konnte nicht über die Windows-Oberfläche \
            gestartet werden (Fehler $0). Starten Sie ${KORVANI_NAME} über das Startmenü." /SD IDOK
    ${EndIf}
FunctionEnd

Section "Korvani"
    StrCpy $WatchedFolder $INSTDIR
    Call WaitForKorvaniToEnd
    ; An install of the same mode elsewhere moves here, so that one entry stays.
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} $0 != $INSTDIR
        StrCpy $WatchedFolder $0
        Call WaitForKorvaniToEnd
        Delete "$0\korvani.exe"
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "/oname=korvani.exe" "${KORVANI_EXE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Korvani.lnk" "$INSTDIR\korvani.exe"

    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${KORVANI_NAME}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${KORVANI_VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${KORVANI_AUTHORS}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvani.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    ; With _?= the uninstaller runs where it is and waits for its outcome, so that its exit code
    ; tells it; without, it would hand over to a copy of itself and end at once with 0.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
        '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
        '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB, as the list of installed programs shows it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Removes, for an uninstaller that ran where it was installed, what it could not remove itself
; while it ran: its own file, as soon as every run of it has ended, and then the folder if empty.
; Runs from a copy in the temporary folder, which goes at the next restart.
Function un.RemoveUninstallerLater
    ; Only once the program is gone: started by hand, this removes nothing of an install.
    ${If} ${FileExists} "$INSTDIR\korvani.exe"
        Quit
    ${EndIf}
    ${For} $R0 1 300
        Delete "$INSTDIR\uninstall.exe"
        ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
            ${Break}
        ${EndIf}
        Sleep 100
    ${Next}
    RMDir "$INSTDIR"
    Delete /REBOOTOK "$EXEPATH"
    Quit
FunctionEnd

Function un.onInit
    SetRegView 64
    !insertmacro FindRights
    !insertmacro FindElevated
    ClearErrors
    ${GetOptions} $R9 "/CLEANUP" $R8
    ${IfNot} ${Errors}
        SetSilent silent
        Call un.RemoveUninstallerLater
    ${EndIf}
    ; The uninstaller belongs to the all-users install when that install lives in its folder.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} $0 == $INSTDIR
        ${If} $IsAdmin = 0
            ; Through its pages it asks Windows for the rights and waits for the elevated run;
            ; silently, or when even that run lacks them, it gives up.
            ${IfNot} ${Silent}
            ${AndIf} $Elevated = 0
                StrCpy $R0 "/ELEVATED _?=$INSTDIR"
                Call un.RunElevated
                ${If} $R1 <> -1
                    SetErrorLevel $R1
                    Quit
                ${EndIf}
            ${EndIf}
            MessageBox MB_ICONSTOP "${KORVANI_NAME} ist für alle Benutzer installiert und kann \
                nur mit Administratorrechten entfernt werden; es wurde nichts verändert." \
                /SD IDOK
            SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
            Quit
        ${EndIf}
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd

Section "Uninstall"
    StrCpy $WatchedFolder $INSTDIR
    Call un.WaitForKorvaniToEnd
    ; The program goes first: should it have been started since the check, nothing else is gone.
    ClearErrors
    Delete "$INSTDIR\korvani.exe"
    ${If} ${Errors}
        MessageBox MB_ICONSTOP "$INSTDIR\korvani.exe kann nicht entfernt werden. Beenden Sie \
            ${KORVANI_NAME} und starten Sie die Deinstallation erneut." /SD IDOK
        Abort
    ${EndIf}
    Delete "$SMPROGRAMS\Korvani.lnk"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    ${If} $EXEPATH == "$INSTDIR\uninstall.exe"
        ; Running where it was installed (_?=), so that its caller gets its exit code, it
        ; cannot remove its own file: a copy does that once it has ended.
        GetTempFileName $0
        Delete $0
        StrCpy $0 "$0.exe"
        CopyFiles /SILENT "$EXEPATH" $0
        Exec '"$0" /CLEANUP _?=$INSTDIR'
    ${Else}
        Delete "$INSTDIR\uninstall.exe"
        ; Only an empty folder goes: files the user put there stay.
        RMDir "$INSTDIR"
    ${EndIf}
SectionEnd
