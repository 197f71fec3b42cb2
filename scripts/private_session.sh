# Sourced by the scripts that run the program by hand (demo, screenshots, the Wayland check): a home
# and runtime folder of the script's own, so a run leaves no log-on entry, installer or setting in the
# user's; the demo product server; and every process the script started ended when it exits.
#   private_session HOME RUN [SCRATCH]
#     Makes HOME/Desktop and RUN (mode 700, as a runtime folder must be) and sets `private_env`, the
#     variables that point the program at them (env "${private_env[@]}" program). On exit kills every
#     pid in `pids`, closes the product server's pipe and removes SCRATCH when given.
#   start_product_server SERVER FOLDER SIZE RATE [OPTION...]
#     Runs the product server (SIZE bytes at RATE bytes/s per connection, and the further options such
#     as --sign-key FILE) until the script exits: it
#     serves until its standard input closes, and fd 3 holds that pipe open. Its output goes to
#     FOLDER/server.out. Sets `proxy` to its host:port, empty when it did not start.
#   stand_in_opener FOLDER
#     Puts first on the program's PATH an xdg-open that opens nothing and writes what it was given to
#     FOLDER/opened: where no desktop could open the installer, the program would otherwise wait for
#     someone to read why.
#   free_x_display
#     Prints the first X display from :90 on that no server holds.

pids=()
private_scratch=

private_session() {
  local home=$1 run=$2
  private_scratch=${3:-}
  mkdir -p "$home/Desktop" "$run"
  chmod 700 "$run"
  private_env=(HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_RUNTIME_DIR="$run")
  trap end_private_session EXIT
}

end_private_session() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  exec 3>&- 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "$private_scratch" ]; then rm -rf "$private_scratch"; fi
}

start_product_server() {
  local server=$1 folder=$2 size=$3 rate=$4
  shift 4
  mkfifo "$folder/server-input"
  "$server" --size "$size" --rate "$rate" "$@" <"$folder/server-input" >"$folder/server.out" &
  pids+=($!)
  exec 3>"$folder/server-input"
  for _ in $(seq 100); do grep -q '^proxy ' "$folder/server.out" 2>/dev/null && break; sleep 0.1; done
  proxy=$(awk '/^proxy /{print $2; exit}' "$folder/server.out")
}

stand_in_opener() {
  local folder=$1
  mkdir -p "$folder/bin"
  cat >"$folder/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$@" > "$folder/opened"
OPENER
  chmod 755 "$folder/bin/xdg-open"
  private_env+=(PATH="$folder/bin:$PATH")
}

free_x_display() {
  for n in $(seq 90 189); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      echo ":$n"
      return
    fi
  done
}
