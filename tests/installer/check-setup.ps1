# Checks the setup on a real Windows, where the hives, the Start Menu folders and the file locks
# are Windows' own: silent installs for all users and for the current user, updates that replace
# an install in place, one install per machine and user whatever mode a second setup asks for, a
# setup and an uninstaller that change nothing and end with 2 while the program runs, and
# uninstalls, through the entry's command and by hand, that leave nothing behind. It installs on the machine it runs on, as an
# administrator: the Windows workflow runs it on a throw-away runner.
#
#   pwsh tests/installer/check-setup.ps1 -Setup SETUP -Shipped SHIPPED -SetupDrive SETUP_DRIVE
#
# SETUP is korvani-VERSION-setup.exe, SHIPPED the korvani.exe the setup was built with,
# SETUP_DRIVE korvani-setup-drive.exe, which goes through the setup's pages and checks that its
# last page starts Korvani with the rights of the user's shell. Exits with 0 when every check
# passes, 1 otherwise.
param(
    [Parameter(Mandatory)] [string] $Setup,
    [Parameter(Mandatory)] [string] $Shipped,
    [Parameter(Mandatory)] [string] $SetupDrive
)
Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

$script:failures = 0
function Fail([string] $message) {
    Write-Host "FAIL: $message"
    $script:failures++
}

$Setup = (Resolve-Path $Setup).Path
$Shipped = (Resolve-Path $Shipped).Path
$SetupDrive = (Resolve-Path $SetupDrive).Path
$version = [regex]::Match((Split-Path $Setup -Leaf), '^korvani-(.*)-setup\.exe$').Groups[1].Value
$key = 'Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvani'
$allUsersFolder = Join-Path $env:ProgramFiles 'Korvani'
$currentUserFolder = Join-Path $env:LOCALAPPDATA 'Programs\Korvani'
$movedFolder = Join-Path $env:SystemDrive 'Korvani Test\Werkzeuge'
# No silent run may wait for anyone: one that shows a box or hangs fails after this long.
$patienceMs = 120000

# Runs EXE with the command line ARGUMENTS exactly as given (the uninstaller's _?= must not be
# quoted) and returns its exit code, or -1 when it does not end in time.
function Invoke-Program([string] $exe, [string] $arguments) {
    $info = [System.Diagnostics.ProcessStartInfo]::new($exe, $arguments)
    $info.UseShellExecute = $false
    $process = [System.Diagnostics.Process]::Start($info)
    if (-not $process.WaitForExit($patienceMs)) {
        $process.Kill()
        Fail "$exe $arguments did not end in time"
        return -1
    }
    return $process.ExitCode
}

function Get-Places([string] $mode) {
    if ($mode -eq 'all') {
        return @{ Hive = 'HKLM:'; Other = 'HKCU:'
            Shortcut = Join-Path ([Environment]::GetFolderPath('CommonPrograms')) 'Korvani.lnk' }
    }
    return @{ Hive = 'HKCU:'; Other = 'HKLM:'
        Shortcut = Join-Path ([Environment]::GetFolderPath('Programs')) 'Korvani.lnk' }
}

# The value NAME of the uninstall entry ENTRY as text; empty when it has none.
function Get-EntryValue($entry, [string] $name) {
    $property = $entry.PSObject.Properties[$name]
    if ($null -eq $property) { return '' }
    return "$($property.Value)"
}

function Test-Installed([string] $mode, [string] $folder) {
    $places = Get-Places $mode
    $program = Join-Path $folder 'korvani.exe'
    $uninstaller = Join-Path $folder 'uninstall.exe'
    if (-not (Test-Path $program) -or
        (Get-FileHash $program).Hash -ne (Get-FileHash $Shipped).Hash) {
        Fail "$program is not the program"
    }
    if (-not (Test-Path $uninstaller)) { Fail "no $uninstaller" }
    if (Test-Path $places.Shortcut) {
        $target = (New-Object -ComObject WScript.Shell).CreateShortcut($places.Shortcut).TargetPath
        if ($target -ne $program) { Fail "the Start Menu entry points at '$target', not $program" }
    } else {
        Fail "no Start Menu entry $($places.Shortcut)"
    }
    $entry = Get-ItemProperty -Path "$($places.Hive)\$key" -ErrorAction SilentlyContinue
    if ($null -eq $entry) {
        Fail "no uninstall entry in $($places.Hive)"
        return
    }
    $expected = [ordered]@{
        DisplayName = 'Korvani'
        DisplayVersion = $version
        Publisher = 'The Korvani authors'
        DisplayIcon = "$program,0"
        InstallLocation = $folder
        UninstallString = "`"$uninstaller`" _?=$folder"
        QuietUninstallString = "`"$uninstaller`" /S _?=$folder"
        NoModify = 1
        NoRepair = 1
    }
    foreach ($name in $expected.Keys) {
        $value = Get-EntryValue $entry $name
        if ($value -ne "$($expected[$name])") {
            Fail "$($places.Hive) uninstall entry $name is '$value', expected '$($expected[$name])'"
        }
    }
    # EstimatedSize is in KiB; whichever way the setup rounds, it is the folder's size.
    $sizeKib = [math]::Floor((Get-ChildItem $folder -File | Measure-Object Length -Sum).Sum / 1024)
    $estimated = Get-EntryValue $entry 'EstimatedSize'
    if ($estimated -ne "$sizeKib" -and $estimated -ne "$($sizeKib + 1)") {
        Fail "EstimatedSize is '$estimated', the folder holds $sizeKib KiB"
    }
    if (Test-Path "$($places.Other)\$key") {
        Fail "an uninstall entry in $($places.Other) too, after installing in $($places.Hive)"
    }
}

# Runs the command the uninstall entry in HIVE gives for a silent uninstall, its command line as
# it stands (the _?= unquoted), and returns its exit code.
function Invoke-QuietUninstall([string] $hive) {
    $entry = Get-ItemProperty -Path "$hive\$key" -ErrorAction SilentlyContinue
    $command = if ($null -eq $entry) { '' } else { Get-EntryValue $entry 'QuietUninstallString' }
    $match = [regex]::Match($command, '^"([^"]+)"\s*(.*)$')
    if (-not $match.Success) {
        Fail "the $hive entry's QuietUninstallString '$command' is no quoted path with arguments"
        return -1
    }
    return Invoke-Program $match.Groups[1].Value $match.Groups[2].Value
}

# Uninstalls silently through the entry's command, whose exit code tells the outcome, or with HOW
# 'by-hand' as someone typing "uninstall.exe /S" does, and checks that nothing stays behind.
function Test-Uninstall([string] $mode, [string] $folder, [string] $how = 'entry') {
    $places = Get-Places $mode
    if ($how -eq 'entry') {
        $code = Invoke-QuietUninstall $places.Hive
    } else {
        $code = Invoke-Program (Join-Path $folder 'uninstall.exe') '/S'
    }
    if ($code -ne 0) { Fail "the uninstaller in $folder ($how) ended with $code" }
    # Its own file goes only once it has ended, by a copy of it; by hand it hands over to such a
    # copy at once. Wait for what it leaves behind.
    $deadline = [DateTime]::UtcNow.AddMilliseconds($patienceMs)
    while ([DateTime]::UtcNow -lt $deadline -and
           ((Test-Path $folder) -or (Test-Path $places.Shortcut) -or (Test-Path "$($places.Hive)\$key"))) {
        Start-Sleep -Milliseconds 100
    }
    if (Test-Path $folder) { Fail "$folder is still there: $(Get-ChildItem $folder -Name)" }
    if (Test-Path $places.Shortcut) { Fail "the Start Menu entry $($places.Shortcut) is still there" }
    if (Test-Path "$($places.Hive)\$key") { Fail "the $($places.Hive) uninstall entry is still there" }
}

function Set-Stale([string] $folder) {
    $program = Join-Path $folder 'korvani.exe'
    if (Test-Path $program) { Add-Content -Path $program -Value 'stale' -NoNewline }
}

function Test-RefusedWhileRunning([string] $mode, [string] $folder) {
    $places = Get-Places $mode
    $program = Join-Path $folder 'korvani.exe'
    Set-Stale $folder
    $staleHash = (Get-FileHash $program).Hash
    $running = [System.Diagnostics.Process]::Start($program)
    $deadline = [DateTime]::UtcNow.AddMilliseconds($patienceMs)
    while ([DateTime]::UtcNow -lt $deadline -and $running.MainWindowHandle -eq [IntPtr]::Zero) {
        Start-Sleep -Milliseconds 100
        $running.Refresh()
    }
    if ($running.MainWindowHandle -eq [IntPtr]::Zero) { Fail "the installed program shows no window" }

    Write-Host '== a silent update while the program runs'
    $code = Invoke-Program $Setup '/S'
    if ($code -ne 2) { Fail "the setup ended with $code while the program ran, not 2" }
    if ((Get-FileHash $program).Hash -ne $staleHash) { Fail 'the setup changed korvani.exe while the program ran' }

    Write-Host "== a silent uninstall through the entry's command while the program runs"
    $code = Invoke-QuietUninstall $places.Hive
    if ($code -ne 2) { Fail "the uninstaller ended with $code while the program ran, not 2" }
    foreach ($file in @($program, (Join-Path $folder 'uninstall.exe'), $places.Shortcut)) {
        if (-not (Test-Path $file)) { Fail "the uninstaller removed $file while the program ran" }
    }
    if (-not (Test-Path "$($places.Hive)\$key")) { Fail 'the uninstaller removed the entry while the program ran' }

    $null = $running.CloseMainWindow()
    if (-not $running.WaitForExit($patienceMs)) {
        $running.Kill()
        Fail 'the program did not end after its window was closed'
    } elseif ($running.ExitCode -ne 0) {
        Fail "the program ended with $($running.ExitCode)"
    }
}

Write-Host '== silent install for all users'
$code = Invoke-Program $Setup '/S /ALLUSERS'
if ($code -ne 0) { Fail "the setup /ALLUSERS ended with $code" }
Test-Installed all $allUsersFolder

Write-Host '== silent update of the install for all users'
Set-Stale $allUsersFolder
$code = Invoke-Program $Setup '/S'
if ($code -ne 0) { Fail "the update ended with $code" }
Test-Installed all $allUsersFolder

Write-Host '== a setup for the current user updates the install for all users instead'
Set-Stale $allUsersFolder
$code = Invoke-Program $Setup '/S /CURRENTUSER'
if ($code -ne 0) { Fail "the setup /CURRENTUSER over the install for all users ended with $code" }
Test-Installed all $allUsersFolder
if (Test-Path $currentUserFolder) { Fail "a second install in $currentUserFolder" }
if (Test-Path (Get-Places current).Shortcut) { Fail 'a second Start Menu entry for the current user' }
Test-RefusedWhileRunning all $allUsersFolder
Write-Host '== silent uninstall for all users'
Test-Uninstall all $allUsersFolder

Write-Host '== silent install for the current user'
$code = Invoke-Program $Setup '/S /CURRENTUSER'
if ($code -ne 0) { Fail "the setup /CURRENTUSER ended with $code" }
Test-Installed current $currentUserFolder

Write-Host '== a setup for all users updates the install for the current user instead'
$code = Invoke-Program $Setup '/S /ALLUSERS'
if ($code -ne 0) { Fail "the setup /ALLUSERS over the install for the current user ended with $code" }
Test-Installed current $currentUserFolder
if (Test-Path $allUsersFolder) { Fail "a second install in $allUsersFolder" }
if (Test-Path (Get-Places all).Shortcut) { Fail 'a second Start Menu entry for all users' }

Write-Host '== silent update into another folder, then in place'
$code = Invoke-Program $Setup "/S /D=$movedFolder"
if ($code -ne 0) { Fail "the update into $movedFolder ended with $code" }
Test-Installed current $movedFolder
if (Test-Path $currentUserFolder) { Fail "the update left $currentUserFolder behind" }
Set-Stale $movedFolder
$code = Invoke-Program $Setup '/S'
if ($code -ne 0) { Fail "the update ended with $code" }
Test-Installed current $movedFolder
Test-RefusedWhileRunning current $movedFolder
Write-Host '== silent uninstall for the current user, by hand'
Test-Uninstall current $movedFolder by-hand

Write-Host "== through the pages, 'Nur für mich', and Korvani started from the last page"
$code = Invoke-Program $SetupDrive "`"$Setup`""
if ($code -ne 0) { Fail "going through the setup's pages (exit code $code)" }
Test-Installed current $currentUserFolder
Test-Uninstall current $currentUserFolder

if ($script:failures -gt 0) {
    Write-Host "$($script:failures) check(s) of the setup failed"
    exit 1
}
Write-Host 'The setup installs for all users and for one, updates in place, waits for the program and uninstalls cleanly'
