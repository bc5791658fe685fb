#!/usr/bin/env bash
# Checks the Windows setup in these ways:
#  - what its script asks Windows for, as makensis sees it with every macro expanded: the
#    program is started only through the user's shell, never by the setup's own, possibly
#    elevated, process; the setup starts with the rights of whoever runs it (asInvoker), and
#    what it starts elevated is only itself again;
#  - the setup target's check of makensis (cmake/makensis.cmake) against stand-ins that each
#    lack one stub or plugin the script needs, and against the script's own target, compressor
#    and plugins;
#  - silent runs under Wine: installs for all users and for the current user (the files, the
#    Start Menu entry, the uninstall entry in the right hive), updates that replace an install in
#    place, one install per machine and user whatever mode a second setup asks for, a setup and
#    an uninstaller that change nothing and end with 2 while the installed program runs, and
#    uninstalls, through the entry's command and by hand, that leave nothing behind;
#  - one run through the setup's pages under Wine (korvani-setup-drive.exe, beside DRIVER): its
#    last page starts Korvani, and not from the setup's own process;
#  - the setup's plugin (setup_tests.exe, beside DRIVER): the comparison of the setup's user with
#    the user at the desk on stand-in SIDs, the owner of the desktop's shell, and a start by that
#    shell; then a setup built with a stand-in for another user at the desk: a silent
#    /CURRENTUSER ends with 3 and installs nothing, and through the pages "Nur für mich" is
#    disabled with the line that says why, and the setup installs for all users.
#
#   tests/installer/check-setup.sh SETUP DRIVER SHIPPED
#
# SETUP is korvani-VERSION-setup.exe, DRIVER korvani-drive.exe, SHIPPED the korvani.exe the setup
# was built with. WINEPREFIX must name a fresh prefix and DISPLAY an X server: tools/cross-test.sh
# (stage installer) prepares both.
set -euo pipefail

if [ $# -ne 3 ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "usage: WINEPREFIX=... $0 SETUP DRIVER SHIPPED" >&2
    exit 64
fi
setup=$1
driver=$2
shipped=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/wine-env.sh
source "$source_dir/tools/wine-env.sh"

version=$(basename "$setup" | sed -n 's/^korvani-\(.*\)-setup\.exe$/\1/p')
# The setup's own plugin, KorvaniSetup.dll, as the build put it beside the shipped program.
plugins=$(cd "$(dirname "$shipped")" && pwd)/plugins
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvani'
# No silent run may wait for anyone: one that shows a box or hangs fails after this long.
patience=60

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The setup script as makensis reads it, every macro expanded.
expanded_script() {
    makensis -INPUTCHARSET UTF8 -PPO -DKORVANI_EXE=korvani.exe -DKORVANI_ICON=korvani.ico \
        -DKORVANI_VERSION="$version" -DKORVANI_NAME=Korvani -DKORVANI_AUTHORS=Korvani \
        -DKORVANI_PLUGINS="$plugins" -DOUTFILE=setup.exe "$source_dir/installer/korvani.nsi"
}

# --- What the script asks for ---------------------------------------------------------------

check_script() {
    local script level launches=0 line
    echo "== what the setup script asks Windows for"
    script=$(expanded_script)
    level=$(sed -n 's/^[[:space:]]*RequestExecutionLevel[[:space:]]\+\([a-z]*\).*/\1/Ip' \
        <<<"$script")
    # "highest" would ask an administrator to confirm before the first page, even for an
    # install for themselves, and "admin" would keep everyone else out.
    [ "${level,,}" = user ] || fail "the setup asks for execution level '$level', not 'user'" \
        "(asInvoker): it must start with the rights of whoever runs it"
    # What it starts elevated ("runas") is itself, for all users, and nothing else.
    local elevations
    elevations=$(grep -ciE '"runas"' <<<"$script" || true)
    [ "$elevations" -ge 1 ] || fail "the setup never asks Windows for administrator rights"
    while IFS= read -r line; do
        # shellcheck disable=SC2016 # NSIS's $EXEPATH, as the script names it
        grep -qF '$EXEPATH' <<<"$line" ||
            fail "the setup starts something other than itself elevated: $line"
    done < <(grep -iE '"runas"' <<<"$script" || true)
    # Every way a script can start a program, with korvani.exe in it, must hand the start to the
    # desktop's shell, through the setup's plugin, which takes the program from the stack: no
    # Exec of explorer.exe, whose start of a program is not documented.
    local starters previous=
    starters='(^|[^A-Za-z])(Exec|ExecWait|ExecShell|ExecShellWait|nsExec::[A-Za-z]+'
    starters+='|ShellExecute[A-Za-z]*|CreateProcess[A-Za-z]*|WinExec)([^A-Za-z]|$)'
    while IFS= read -r line; do
        fail "the setup starts the program itself, with its own rights: $line"
    done < <(grep -iE "$starters" <<<"$script" | grep -iF 'korvani.exe' || true)
    while IFS= read -r line; do
        if grep -qE 'CallInstDLL[[:space:]].*KorvaniSetup\.dll"?[[:space:]]+StartFromDesktop' \
            <<<"$line"; then
            # shellcheck disable=SC2016 # NSIS's $INSTDIR, as the script names it
            if grep -qE '^[[:space:]]*Push[[:space:]]+"\$INSTDIR\\korvani\.exe"[[:space:]]*$' \
                <<<"$previous"; then
                launches=$((launches + 1))
            else
                fail "the desktop's shell is asked to start something else: $previous"
            fi
        fi
        # What unpacks the plugin stands between the Push and the call.
        [[ $line =~ ^[[:space:]]*(!|InitPluginsDir|IfFileExists|File[[:space:]]|[A-Za-z0-9_.]+:[[:space:]]*$|$) ]] ||
            previous=$line
    done <<<"$script"
    [ "$launches" -ge 1 ] || fail "the finish page does not start the program through the shell"
}

# --- What the setup target asks of makensis ----------------------------------------------------

# cmake/makensis.cmake against stand-ins of makensis whose NSIS folder lacks one piece each: it
# must name exactly what is missing, and find nothing missing in this machine's NSIS. And what it
# looks for must be what the script uses: its target, its compressor and every plugin it calls.
check_makensis_check() {
    local cmake=${CMAKE_COMMAND:-cmake} check="$source_dir/cmake/makensis.cmake" script
    local work nsisdir real target stub nsis_plugins plugin piece output status
    echo "== the setup target's check of makensis"
    output=$("$cmake" -DMAKENSIS="$(command -v makensis)" -P "$check" 2>&1) ||
        fail "the check finds this machine's makensis lacking: $output"

    script=$(expanded_script)
    target=$(sed -n 's/^set(KORVANI_NSIS_TARGET \(.*\))$/\1/p' "$check")
    stub=$(sed -n 's/^set(KORVANI_NSIS_STUB \(.*\))$/\1/p' "$check")
    read -ra nsis_plugins < <(sed -n 's/^set(KORVANI_NSIS_PLUGINS \(.*\))$/\1/p' "$check")
    grep -qiE "^[[:space:]]*Target[[:space:]]+${target}[[:space:]]*\$" <<<"$script" ||
        fail "the setup script's target is not the $target that the check looks for"
    if [ "$stub" != lzma_solid ] ||
        ! grep -qiE '^[[:space:]]*SetCompressor[[:space:]]+/SOLID[[:space:]]+lzma' <<<"$script"; then
        fail "the setup script's compressor is not the $stub that the check looks for"
    fi
    while IFS= read -r plugin; do
        # The setup's own plugin comes with the build, not with NSIS.
        [ -f "$plugins/$target/$plugin.dll" ] && continue
        [[ " ${nsis_plugins[*]} " == *" $plugin "* ]] ||
            fail "the setup script calls the plugin $plugin, which the check does not look for"
    done < <(sed -n 's/^[[:space:]]*\([A-Za-z0-9_]*\)::.*/\1/p' <<<"$script" | sort -u)

    real=$(makensis -HDRINFO | sed -n 's/.*NSISDIR=\([^,]*\).*/\1/p')
    work=$(mktemp -d)
    for piece in "Stubs/$stub-$target" "${nsis_plugins[@]/#/Plugins/$target/}"; do
        [[ $piece == Plugins/* ]] && piece+=.dll
        nsisdir="$work/$(tr / _ <<<"$piece")"
        mkdir -p "$nsisdir/Stubs" "$nsisdir/Plugins/$target"
        cp "$real/Stubs/$stub-$target" "$nsisdir/Stubs/"
        cp "$real"/Plugins/"$target"/*.dll "$nsisdir/Plugins/$target/"
        rm "$nsisdir/$piece"
        printf '#!/bin/sh\necho "Defined symbols: NSIS_CHAR_SIZE=2,NSISDIR=%s,PREFIX_CONF=/etc"\n' \
            "$nsisdir" >"$nsisdir/makensis"
        chmod +x "$nsisdir/makensis"
        status=0
        output=$("$cmake" -DMAKENSIS="$nsisdir/makensis" -P "$check" 2>&1) || status=$?
        if [ "$status" -eq 0 ]; then
            fail "the check passes a makensis without $piece"
        elif ! grep -qF "$nsisdir/$piece" <<<"$output"; then
            fail "the check does not name the missing $piece: $output"
        elif [ "$(grep -c "the $target " <<<"$output")" -ne 1 ]; then
            fail "the check names more than the missing $piece: $output"
        fi
    done
    rm -rf "$work"
}

# --- Under Wine ---------------------------------------------------------------------------------

wine_run() {
    timeout "$patience" "$KORVANI_WINE" "$@"
}

# The value of the environment variable $1 in the prefix.
windows_variable() {
    wine_run cmd /c echo "%$1%" | tr -d '\r'
}

unix_path() {
    wine_run winepath -u "$1" | tr -d '\r'
}

# The value $2 of the uninstall entry in hive $1 as reg.exe shows it; empty when there is none.
# Under load a query of a value that is there now and then comes back empty: it is asked again,
# up to five times, as long as the entry itself is there.
entry_value() {
    local value tries
    for ((tries = 0; tries < 5; tries++)); do
        value=$(wine_run reg query "$1\\$key" /v "$2" 2>/dev/null | tr -d '\r' |
            sed -n "s/^ *$2 *REG_[A-Z_]* *//p" || true)
        if [ -n "$value" ] || ! entry_exists "$1"; then
            break
        fi
    done
    printf '%s\n' "$value"
}

entry_exists() {
    wine_run reg query "$1\\$key" >/dev/null 2>&1
}

# Runs the setup (or an uninstaller) with the arguments after $1 and sets $status.
run_status() {
    status=0
    wine_run "$@" || status=$?
}

# The mode's hive, shortcut and the other mode's hive, for "all" or "current".
mode_places() {
    if [ "$1" = all ]; then
        hive=HKLM
        other_hive=HKCU
        shortcut="$common_programs/Korvani.lnk"
    else
        hive=HKCU
        other_hive=HKLM
        shortcut="$user_programs/Korvani.lnk"
    fi
}

# Checks an install of mode $1 ("all" or "current") in the Windows folder $2, as the only one.
check_installed() {
    local mode=$1 folder_windows=$2 folder name value size_kib estimated
    mode_places "$mode"
    folder=$(unix_path "$folder_windows")
    cmp -s "$shipped" "$folder/korvani.exe" || fail "$folder_windows\\korvani.exe is not the program"
    [ -f "$folder/uninstall.exe" ] || fail "no $folder_windows\\uninstall.exe"
    if [ -f "$shortcut" ]; then
        # The link holds its target's path as a string.
        grep -aqF "$folder_windows\\korvani.exe" "$shortcut" ||
            fail "the Start Menu entry does not point at $folder_windows\\korvani.exe"
    else
        fail "no Start Menu entry $shortcut"
    fi
    local -A expected=(
        [DisplayName]="Korvani"
        [DisplayVersion]="$version"
        [Publisher]="The Korvani authors"
        [DisplayIcon]="$folder_windows\\korvani.exe,0"
        [InstallLocation]="$folder_windows"
        [UninstallString]="\"$folder_windows\\uninstall.exe\" _?=$folder_windows"
        [QuietUninstallString]="\"$folder_windows\\uninstall.exe\" /S _?=$folder_windows"
        [NoModify]="0x1"
        [NoRepair]="0x1"
    )
    for name in "${!expected[@]}"; do
        value=$(entry_value "$hive" "$name")
        [ "$value" = "${expected[$name]}" ] ||
            fail "$hive uninstall entry $name is '$value', expected '${expected[$name]}'"
    done
    # EstimatedSize is in KiB; whichever way the setup rounds, it is the folder's size.
    size_kib=0
    if [ -d "$folder" ]; then
        size_kib=$(($(cat "$folder"/* | wc -c) / 1024))
    fi
    estimated=$(entry_value "$hive" EstimatedSize)
    if [ -z "$estimated" ]; then
        fail "$hive uninstall entry has no EstimatedSize"
    elif [ $((estimated)) -ne "$size_kib" ] && [ $((estimated)) -ne $((size_kib + 1)) ]; then
        fail "EstimatedSize is $((estimated)) KiB, the folder holds $size_kib KiB"
    fi
    if entry_exists "$other_hive"; then
        fail "an uninstall entry in $other_hive too, after installing in $hive"
    fi
}

# Runs the command the uninstall entry of hive $1 gives for a silent uninstall, as the list of
# installed programs and deployment tools run it: through a batch file, so that the command line
# reaches the uninstaller exactly as it stands, unquoted _?= included. Sets $status.
run_quiet_uninstall() {
    local command
    command=$(entry_value "$1" QuietUninstallString)
    printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$command" >"$WINEPREFIX/drive_c/uninstall-entry.cmd"
    run_status cmd /c 'C:\uninstall-entry.cmd'
}

# Uninstalls the install of mode $1 in the Windows folder $2 silently, through the entry's
# command, whose exit code tells the outcome, or with $3 = by-hand as someone typing
# "uninstall.exe /S" does, and checks that it leaves nothing behind.
check_uninstall() {
    local mode=$1 folder_windows=$2 how=${3:-entry} folder tries
    mode_places "$mode"
    folder=$(unix_path "$folder_windows")
    if [ "$how" = entry ]; then
        run_quiet_uninstall "$hive"
    else
        run_status "$folder/uninstall.exe" /S
    fi
    [ "$status" -eq 0 ] || fail "the uninstaller in $folder_windows ($how) ended with $status"
    # Its own file goes only once it has ended, by a copy of it; by hand it hands over to such a
    # copy at once. Wait for what it leaves behind.
    gone() { [ ! -e "$folder" ] && [ ! -e "$shortcut" ] && ! entry_exists "$hive"; }
    for ((tries = 0; tries < 300; tries++)); do
        gone && break
        sleep 0.1
    done
    [ ! -e "$folder" ] || fail "$folder_windows is still there: $(find "$folder" -mindepth 1 -maxdepth 1 -printf '%f ')"
    [ ! -e "$shortcut" ] || fail "the Start Menu entry $shortcut is still there"
    if entry_exists "$hive"; then
        fail "the $hive uninstall entry is still there"
    fi
}

# Leaves a copy of korvani.exe in $1 (a Unix folder) that an update must replace.
make_stale() {
    if [ -f "$1/korvani.exe" ]; then
        printf 'stale' >>"$1/korvani.exe"
    fi
}

# Starts the installed program in the Windows folder $1 and returns once its window is up; the
# program runs until stop_program.
start_program() {
    local tries
    program_out="$WINEPREFIX/program.out"
    program_in="$WINEPREFIX/program.in"
    rm -f "$program_out" "$program_in"
    mkfifo "$program_in"
    exec 8<>"$program_in"
    wine_run "$driver" show "$1\\korvani.exe" <&8 >"$program_out" &
    program_pid=$!
    for ((tries = 0; tries < 300; tries++)); do
        grep -q '^window ' "$program_out" 2>/dev/null && return 0
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    fail "the installed program in $1 did not show its window"
    return 1
}

stop_program() {
    local code=0
    echo >&8
    wait "$program_pid" || code=$?
    exec 8>&-
    [ "$code" -eq 0 ] || fail "the installed program did not end with 0 after the checks ($code)"
}

# A setup or an uninstaller run while the program in $2 (Windows) runs must fail and leave the
# install of mode $1 there as it was.
check_refused_while_running() {
    local mode=$1 folder_windows=$2 folder
    mode_places "$mode"
    folder=$(unix_path "$folder_windows")
    make_stale "$folder"
    cp "$folder/korvani.exe" "$WINEPREFIX/stale.exe"
    start_program "$folder_windows" || return 0

    echo "== a silent update while the program runs"
    run_status "$setup" /S
    [ "$status" -eq 2 ] || fail "the setup ended with $status while the program ran, not 2"
    cmp -s "$WINEPREFIX/stale.exe" "$folder/korvani.exe" ||
        fail "the setup changed korvani.exe while the program ran"

    echo "== a silent uninstall through the entry's command while the program runs"
    run_quiet_uninstall "$hive"
    [ "$status" -eq 2 ] || fail "the uninstaller ended with $status while the program ran, not 2"
    [ -f "$folder/korvani.exe" ] || fail "the uninstaller removed korvani.exe while it ran"
    [ -f "$folder/uninstall.exe" ] || fail "the uninstaller removed uninstall.exe while the program ran"
    [ -f "$shortcut" ] || fail "the uninstaller removed the Start Menu entry while the program ran"
    entry_exists "$hive" || fail "the uninstaller removed the $hive entry while the program ran"
    stop_program
}

# Goes through the pages of the setup $1 (default: the one under test) with
# korvani-setup-drive.exe and the options after it: "Nur für mich" ticked, Korvani started from
# the last page.
drive_pages() {
    local status=0 which=${1:-$setup}
    shift || true
    timeout $((2 * patience)) "$KORVANI_WINE" "$(dirname "$driver")/korvani-setup-drive.exe" \
        "$(wine_run winepath -w "$which" | tr -d '\r')" "$@" || status=$?
    [ "$status" -eq 0 ] || fail "going through the setup's pages (exit code $status)"
}

# The setup's plugin under Wine: its comparison on stand-in SIDs, the owner of the desktop's
# shell, and a program started by that shell rather than by the caller.
check_plugin() {
    echo "== the setup's plugin: the user at the desk and the start through the desktop's shell"
    wine_run "$(dirname "$driver")/setup_tests.exe" --gtest_brief=1 || fail "setup_tests.exe"
}

# A setup built like the shipped one, but whose user at the desk is the stand-in SID $1: the
# comparison with the setup's own user then finds another user at the desk, as after "Als
# Administrator ausführen" with another account's password, which Wine cannot show itself.
build_stand_in_setup() {
    stand_in_setup="$WINEPREFIX/drive_c/stand-in-setup.exe"
    makensis -V2 -WX -INPUTCHARSET UTF8 -DKORVANI_EXE="$shipped" \
        -DKORVANI_ICON="$source_dir/resources/korvani.ico" -DKORVANI_VERSION="$version" \
        -DKORVANI_NAME=Korvani "-DKORVANI_AUTHORS=The Korvani authors" \
        -DKORVANI_PLUGINS="$plugins" -DKORVANI_DESK_STAND_IN="$1" \
        -DOUTFILE="$stand_in_setup" "$source_dir/installer/korvani.nsi" >/dev/null
}

# Nothing of an install for the current user, nor of one for all users.
check_nothing_installed() {
    [ ! -e "$(unix_path "$1")" ] || fail "$1 is there: $2"
    [ ! -e "$user_programs/Korvani.lnk" ] || fail "a Start Menu entry for the current user: $2"
    [ ! -e "$common_programs/Korvani.lnk" ] || fail "a Start Menu entry for all users: $2"
    if entry_exists HKCU || entry_exists HKLM; then
        fail "an uninstall entry: $2"
    fi
}

check_another_user_at_the_desk() {
    local program_files=$1 local_programs=$2
    build_stand_in_setup S-1-5-21-1000-2000-3000-1001 ||
        { fail "the setup with a stand-in for the user at the desk does not build"; return 0; }

    echo "== another user at the desk: a silent setup for the current user"
    run_status "$stand_in_setup" /S /CURRENTUSER
    [ "$status" -eq 3 ] ||
        fail "the setup /CURRENTUSER as another user than the desk's ended with $status, not 3"
    check_nothing_installed "$local_programs" "after /CURRENTUSER as another user than the desk's"

    echo "== another user at the desk: through the pages, 'Nur für mich' disabled and ticked anyway"
    drive_pages "$stand_in_setup" --other-user
    check_installed all "$program_files"
    [ ! -e "$(unix_path "$local_programs")" ] ||
        fail "the pages installed for the current user, as another user than the desk's"
    check_uninstall all "$program_files"
}

check_setup_under_wine() {
    local program_files local_programs moved
    common_programs=$(unix_path "$(windows_variable ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs")
    user_programs=$(unix_path "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
    program_files="$(windows_variable ProgramW6432)\\Korvani"
    local_programs="$(windows_variable LOCALAPPDATA)\\Programs\\Korvani"
    moved='C:\Werkzeuge\Korvani'

    echo "== silent install for all users"
    run_status "$setup" /S /ALLUSERS
    [ "$status" -eq 0 ] || fail "the setup /ALLUSERS ended with $status"
    check_installed all "$program_files"
    wine_run "$driver" close "$program_files\\korvani.exe" || fail "the installed korvani.exe"

    echo "== silent update of the install for all users"
    make_stale "$(unix_path "$program_files")"
    run_status "$setup" /S
    [ "$status" -eq 0 ] || fail "the update ended with $status"
    check_installed all "$program_files"

    echo "== a setup for the current user updates the install for all users instead"
    make_stale "$(unix_path "$program_files")"
    run_status "$setup" /S /CURRENTUSER
    [ "$status" -eq 0 ] || fail "the setup /CURRENTUSER over the install for all users ended with $status"
    check_installed all "$program_files"
    [ ! -e "$(unix_path "$local_programs")" ] || fail "a second install in $local_programs"
    [ ! -e "$user_programs/Korvani.lnk" ] || fail "a second Start Menu entry for the current user"

    echo "== through the pages over the install for all users, 'Nur für mich' ticked"
    # The page keeps the mode of the install there, whatever reaches its buttons.
    drive_pages
    check_installed all "$program_files"
    [ ! -e "$(unix_path "$local_programs")" ] || fail "the pages made a second install in $local_programs"

    # In Program Files, whose name holds a space, as the entry's command has it.
    check_refused_while_running all "$program_files"
    echo "== silent uninstall for all users, through the entry's command"
    check_uninstall all "$program_files"

    echo "== silent install for the current user"
    run_status "$setup" /S /currentuser
    [ "$status" -eq 0 ] || fail "the setup /currentuser ended with $status"
    check_installed current "$local_programs"
    wine_run "$driver" close "$local_programs\\korvani.exe" || fail "the installed korvani.exe"

    echo "== a setup for all users updates the install for the current user instead"
    run_status "$setup" /S /ALLUSERS
    [ "$status" -eq 0 ] || fail "the setup /ALLUSERS over the install for the current user ended with $status"
    check_installed current "$local_programs"
    [ ! -e "$(unix_path "$program_files")" ] || fail "a second install in $program_files"
    [ ! -e "$common_programs/Korvani.lnk" ] || fail "a second Start Menu entry for all users"

    echo "== silent update into another folder, then in place"
    run_status "$setup" /S "/D=$moved"
    [ "$status" -eq 0 ] || fail "the update into $moved ended with $status"
    check_installed current "$moved"
    [ ! -e "$(unix_path "$local_programs")" ] || fail "the update left $local_programs behind"
    make_stale "$(unix_path "$moved")"
    run_status "$setup" /S
    [ "$status" -eq 0 ] || fail "the update ended with $status"
    check_installed current "$moved"

    check_refused_while_running current "$moved"
    echo "== silent uninstall for the current user, by hand"
    check_uninstall current "$moved" by-hand

    echo "== through the pages, 'Nur für mich', and Korvani started from the last page"
    drive_pages
    check_installed current "$local_programs"
    check_uninstall current "$local_programs"

    check_another_user_at_the_desk "$program_files" "$local_programs"
}

check_script
check_makensis_check
check_plugin
check_setup_under_wine

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) of the setup failed"
    exit 1
fi
echo "The setup installs for all users and for one, updates in place, waits for the program and uninstalls cleanly"
